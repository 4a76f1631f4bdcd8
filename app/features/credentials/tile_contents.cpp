/*
 * Builds the widget inside an open credential tile and decides whether a newer state would show
 * the same there. Both functions find the kind at run time, and a kind without a branch gives null
 * in the first and false in the second.
 */
#include "app/features/credentials/tile_contents.h"

#include "app/features/secure_code/secure_code_tile.h"

#include <typeinfo>

namespace lockwren::app {

QWidget* makeTileContent(const CredentialElementState& element, DialogContext dialogs, CopyAction copy,
                         QWidget* parent)
{
    if (const auto* code = dynamic_cast<const SecureCodeState*>(&element))
        return new SecureCodeTileContent(dialogs, code->code(), code->note(), std::move(copy), parent);
    return nullptr;
}

bool sameTileState(const CredentialElementState& shown, const CredentialElementState& next)
{
    // The exact types must match before anything else, because the static_casts below rely on it.
    if (typeid(shown) != typeid(next) || !(shown == next) ||
        shown.isOneElementSharedVault() != next.isOneElementSharedVault())
        return false;
    // The elements' own equality leaves these fields out, so a field added to a kind has to be
    // compared here too, or a change to it alone would count as no change.
    if (const auto* account = dynamic_cast<const InternetAccountState*>(&shown)) {
        const auto& other = static_cast<const InternetAccountState&>(next);
        return account->urls() == other.urls() && account->login() == other.login() &&
               account->password() == other.password() && account->note() == other.note() &&
               account->totp() == other.totp() && account->strength() == other.strength();
    }
    if (const auto* code = dynamic_cast<const SecureCodeState*>(&shown)) {
        const auto& other = static_cast<const SecureCodeState&>(next);
        return code->code() == other.code() && code->note() == other.note();
    }
    if (const auto* account = dynamic_cast<const ConnectorAccountState*>(&shown)) {
        const auto& other = static_cast<const ConnectorAccountState&>(next);
        return account->url() == other.url() && account->login() == other.login() &&
               account->password() == other.password() && account->note() == other.note() &&
               account->accountData() == other.accountData();
    }
    // No tile shows a folder.
    return false;
}

} // namespace lockwren::app
