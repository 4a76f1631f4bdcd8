/*
 * Computes what the contact screens show and allow, from values passed in and without touching
 * widgets or the network. The tile, line and menu functions branch on the same backup flags of
 * Contact, so a new kind of backup has to be added to each of them. The text functions build on
 * one another: invitationMessage takes the link made by invitationLink and the date and time made
 * by expiryTexts. No state is kept between calls.
 */
#include "app/features/contacts/contact_rules.h"

#include <QUrl>

#include <algorithm>
#include <stdexcept>

#include "core/features/perso_vault/perso_vault_state.h"
#include "core/model/element_id.h"

namespace lockwren::app {

// One holder among the contacts is enough to clear a danger. With no contacts at all, any_of is
// false, so noDataBackup is true and noMasterPasswordBackup equals hasPassword: a vault without a
// master password never gets the second warning.
ContactDangers contactDangers(const std::vector<Contact>& contacts, bool hasPassword)
{
    const bool dataBackedUp =
        std::any_of(contacts.begin(), contacts.end(), [](const Contact& c) { return c.hasMyDataBackup; });
    const bool passwordBackedUp = std::any_of(contacts.begin(), contacts.end(),
                                              [](const Contact& c) { return c.hasMyMasterPasswordBackup; });
    return {.noDataBackup = !dataBackedUp, .noMasterPasswordBackup = hasPassword && !passwordBackedUp};
}

std::vector<Contact> invitableContacts(const PersoVaultStateUnlocked& state, const std::string& elementId)
{
    const SharedVaultDTO* shared = state.sharedVaults().find(ElementIDX::parentSharedVaultID(elementId));
    if (!shared) throw std::invalid_argument("The element lies in no shared vault of the vault");
    std::vector<Contact> invitable;
    for (const TrustedContactDTO& contact : state.trustedContacts()) {
        // The optional is tested before it is dereferenced, so a contact without a vault id skips
        // the recipient search and is kept. Matching goes by server vault id and not by name,
        // since names are local to this vault.
        const auto& vaultID = contact.serverVaultID();
        const bool recipient =
            vaultID &&
            std::any_of(shared->recipients().begin(), shared->recipients().end(),
                        [&](const PersoSharedVaultRecipient& r) { return r.serverId() == *vaultID; });
        if (!recipient) invitable.push_back(Contact::fromState(contact));
    }
    return invitable;
}

std::vector<ContactLine> contactLines(const Contact& contact, const AppLocalizations& l10n)
{
    std::vector<ContactLine> lines;
    // The heading is added only when at least one line follows it. A contact holding both of my
    // backups and giving me none yields three lines, the heading and two indented ones; a contact
    // without backups yields an empty list.
    if (contact.hasMyDataBackup || contact.hasMyMasterPasswordBackup)
        lines.push_back({l10n.myDataCategory()});
    if (contact.hasMyDataBackup) lines.push_back({l10n.hasMyBackup(), true});
    if (contact.hasMyMasterPasswordBackup) lines.push_back({l10n.hasMyMasterPasswordBackup(), true});
    if (contact.iHaveHisDataBackup || contact.iHaveHisMasterPasswordBackup)
        lines.push_back({l10n.contactDataCategory()});
    if (contact.iHaveHisDataBackup) lines.push_back({l10n.iHaveHisBackup(), true});
    if (contact.iHaveHisMasterPasswordBackup) lines.push_back({l10n.iHaveHisMasterPasswordBackup(), true});
    return lines;
}

std::vector<ContactMenuEntry> contactMenu(const Contact& contact, const AppLocalizations& l10n)
{
    using Kind = ContactMenuEntry::Kind;
    using A = ContactTileAction;
    std::vector<ContactMenuEntry> menu;
    const auto action = [&](A a, const QString& text, Icon icon, bool danger = false) {
        menu.push_back({Kind::action, a, text, icon, danger});
    };
    const auto heading = [&](const QString& text) { menu.push_back({Kind::heading, std::nullopt, text}); };
    const auto separator = [&] { menu.push_back({Kind::separator}); };
    if (contact.invitationPending) {
        action(A::reinvite, l10n.reinvite(), Icon::userPlus);
    } else {
        heading(l10n.myDataCategory());
        if (contact.hasMyDataBackup)
            action(A::cancelDataBackup, l10n.unentrustDataBackup(), Icon::userMinus, true);
        else
            action(A::initDataBackup, l10n.entrustDataBackup(), Icon::lock);
        if (contact.hasMyMasterPasswordBackup)
            action(A::cancelMasterPasswordBackup, l10n.unentrustMasterPasswordBackup(), Icon::userMinus,
                   true);
        else
            action(A::giveBackupOfMyMasterPassword, l10n.giveBackupOfMyMasterPasswordToContact(), Icon::keys);
        separator();
        heading(l10n.contactDataCategory());
        if (contact.iHaveHisDataBackup)
            action(A::generateDataBackupCode, l10n.generateDataBackupCode(), Icon::devices);
        if (contact.iHaveHisMasterPasswordBackup)
            action(A::generateMasterPasswordBackupCode, l10n.generateMasterPasswordBackupCode(), Icon::keys);
    }
    separator();
    heading(l10n.otherActionsCategory());
    action(A::edit, l10n.editName(), Icon::edit);
    action(A::remove, l10n.delete_(), Icon::deleteForever, true);
    return menu;
}

// The order of the checks matters: an empty name is refused even if the initial name was empty,
// and the initial name is accepted before the search, which would otherwise find the contact being
// reinvited and report its own name as taken. The comparison is exact, so "bob" is accepted beside
// "Bob".
std::optional<QString> contactNameError(const QString& name, const std::vector<Contact>& contacts,
                                        const AppLocalizations& l10n,
                                        const std::optional<QString>& initialName)
{
    if (name.isEmpty()) return l10n.required_field();
    if (initialName && name == *initialName) return std::nullopt;
    const std::string typed = name.toStdString();
    if (std::any_of(contacts.begin(), contacts.end(), [&](const Contact& c) { return c.name == typed; }))
        return l10n.contactAlreadyExists();
    return std::nullopt;
}

QString invitationQrText(const QString& code)
{
    return QStringLiteral("lockwren://contact-protocol?&code=") + code;
}

QString dataRecoveryQrText(const QString& code)
{
    return QStringLiteral("lockwren://backup-protocol?code=") + code;
}

QString passwordRecoveryQrText(const QString& code)
{
    return QStringLiteral("lockwren://password-backup-protocol?code=") + code;
}

// Percent-encoding gives plain ASCII, which is why fromLatin1 loses nothing, even for accented
// names. A display name "A&B" becomes "A%26B", so its ampersand does not start a new query
// parameter. The origin is joined as it is and must not end with a slash.
QString invitationLink(const QString& webOrigin, const QString& displayName, const QString& code)
{
    return webOrigin + QStringLiteral("/contact-protocol?name=") +
           QString::fromLatin1(QUrl::toPercentEncoding(displayName)) + QStringLiteral("&code=") +
           QString::fromLatin1(QUrl::toPercentEncoding(code));
}

ExpiryTexts expiryTexts(const DateTime& expiry, Language language)
{
    // Pads to two digits with zeros. For 7 March 2025 at 09:05, French gives "07/03/2025" and the
    // other case "3/7/2025", unpadded; the time is "09:05" in both.
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString year = QString::number(expiry.year());
    const QString date =
        language == Language::fr
            ? two(expiry.day()) + u'/' + two(expiry.month()) + u'/' + year
            : QString::number(expiry.month()) + u'/' + QString::number(expiry.day()) + u'/' + year;
    return {date, two(expiry.hour()) + u':' + two(expiry.minute())};
}

QString invitationMessage(const QString& link, const DateTime& expiry, const AppLocalizations& l10n)
{
    const ExpiryTexts when = expiryTexts(expiry, l10n.language());
    return l10n.contact_invitation_message(link, when.date, when.time);
}

} // namespace lockwren::app
