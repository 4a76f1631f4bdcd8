#pragma once

// The decisions of the connector account screens and of a partner's link: what the creation form
// starts with and sends, where the link leads, and what an edit changes. Pure functions over values.

#include "core/features/connector/connector_models.h"
#include "core/model/credential_element_state.h"
#include "core/model/vault_description.h"
#include "core/utils/json_shared.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace lockwren::app {

// The element's name: the host of the partner's address (the address as given when it has none).
QString connectorAccountName(const QString& url);

// The text a creation field starts with: the open professional vault's e-mail address for an e-mail
// field, empty for any other field and in a personal vault.
QString initialConnectorFieldText(const ButtonFieldDeclaration& field,
                                  const std::optional<VaultPublicDescription>& openVault);

// A mandatory field left empty fails its check.
bool connectorFieldMissing(const ButtonFieldDeclaration& field, const QString& text);

// The data sent to the partner, one entry per declaration in order: {"address": text} for an e-mail
// field, the newsletter choice as a JSON boolean for the consent, the text as typed otherwise.
// `texts` holds one text per declaration (the consent's is not read).
std::vector<SharedFieldStructure> connectorCreationData(const std::vector<ButtonFieldDeclaration>& fields,
                                                        const QStringList& texts, bool newsletter);
// The same data as a vault element holds it.
JsonObjectList connectorAccountData(const std::vector<SharedFieldStructure>& data);

// The declarations as the creation page's location carries them (a JSON list), and back. Reading
// throws for a text that is not a list of declarations.
QString connectorFieldsParameter(const std::vector<ButtonFieldDeclaration>& fields);
std::vector<ButtonFieldDeclaration> connectorFieldsFromParameter(const QString& text);

// The first account whose address is exactly `url`, or null.
const ConnectorAccountState* connectorAccountFor(const std::vector<ConnectorAccountState>& accounts,
                                                 const std::string& url);

// What a partner's link does once its vault is open: log in with the account the vault holds,
// import the partner's account with the link's token, or open the creation form.
enum class ConnectorLinkAction { logIn, import, createForm };
ConnectorLinkAction connectorLinkAction(bool accountFound, const std::optional<QString>& connectionToken);

// An e-mail entry of an account's data, and the address it holds (empty when none).
struct ConnectorEmailField {
    SharedFieldStructure entry;
    QString address;
};
// The e-mail entries of the account's data, in order. An entry of an unknown type throws
// "Value <type> not managed".
std::vector<ConnectorEmailField> connectorEmailFields(const ConnectorAccountState& account);

// What saving the edit screen changes; none of it when nothing changed.
struct ConnectorAccountEdits {
    std::optional<std::string> name;
    // The e-mail entries told to the partner first, and the element's data after it.
    std::vector<SharedFieldStructure> partnerData;
    std::optional<JsonObjectList> accountData;
    std::optional<std::string> note;
    bool none() const { return !name && !accountData && !note; }
};
// `emails`: the typed address of each e-mail field, in the order of `connectorEmailFields`.
ConnectorAccountEdits connectorAccountEdits(const ConnectorAccountState& account, const QString& name,
                                            const QString& note, const QStringList& emails);

} // namespace lockwren::app
