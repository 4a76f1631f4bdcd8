/*
 * Holds the decisions of the connector pages and links as functions without widgets or network
 * calls. Declarations and typed texts are matched by position, and the e-mail entries of an
 * account are matched the same way, so the order of these lists must be kept from the form to the
 * vault. connectorAccountEdits compares typed values with the stored account and leaves unset what
 * did not change.
 */
#include "app/features/connector/connector_rules.h"

#include "app/utils/connector_emails.h"
#include "core/features/connector/requestable_field.h"
#include "core/utils/json_parse.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren::app {

namespace {

// The address an e-mail entry holds in its value, empty when none.
QString addressOf(const Json& value)
{
    // Stored data may have another shape than expected; a value that is no object, or whose
    // address is absent or not a string, reads as empty instead of throwing.
    if (!value.is_object()) return {};
    const auto address = value.find("address");
    if (address == value.end() || !address->is_string()) return {};
    return QString::fromStdString(address->get_ref<const std::string&>());
}

} // namespace

QString connectorAccountName(const QString& url)
{
    const QString host = QUrl(url.trimmed()).host();
    // A bare word has no host and comes back exactly as given, surrounding spaces included, since
    // the trimmed text serves for parsing alone.
    return host.isEmpty() ? url : host;
}

QString initialConnectorFieldText(const ButtonFieldDeclaration& field,
                                  const std::optional<VaultPublicDescription>& openVault)
{
    if (field.type != RequestableField::email || !openVault) return {};
    if (const auto* pro = std::get_if<ProVaultPublicDescription>(&*openVault))
        return QString::fromStdString(pro->email());
    return {};
}

bool connectorFieldMissing(const ButtonFieldDeclaration& field, const QString& text)
{
    // A declaration that does not say whether it is mandatory counts as optional. The text is not
    // trimmed, so a single space passes.
    return field.mandatory.value_or(false) && text.isEmpty();
}

std::vector<SharedFieldStructure> connectorCreationData(const std::vector<ButtonFieldDeclaration>& fields,
                                                        const QStringList& texts, bool newsletter)
{
    std::vector<SharedFieldStructure> data;
    data.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ButtonFieldDeclaration& field = fields[i];
        // A short `texts` does not shorten the result: with three declarations and two texts, the
        // third entry is made from an empty text.
        const QString text =
            i < static_cast<std::size_t>(texts.size()) ? texts[static_cast<qsizetype>(i)] : QString();
        Json value;
        if (field.type == RequestableField::email)
            value = generateEmailValue(text);
        else if (field.type == RequestableField::newsletterConsent)
            value = newsletter;
        else
            value = text.toStdString();
        data.push_back({field.type, field.key, std::move(value)});
    }
    return data;
}

JsonObjectList connectorAccountData(const std::vector<SharedFieldStructure>& data)
{
    Json list = Json::array();
    for (const auto& entry : data)
        list.push_back(entry.toMap());
    return JsonObjectList(std::move(list));
}

QString connectorFieldsParameter(const std::vector<ButtonFieldDeclaration>& fields)
{
    Json list = Json::array();
    for (const auto& field : fields)
        list.push_back(field.toJson());
    return QString::fromStdString(list.dump());
}

std::vector<ButtonFieldDeclaration> connectorFieldsFromParameter(const QString& text)
{
    const Json list = parseJson(text.toStdString());
    if (!list.is_array()) throw std::invalid_argument("The field declarations are not a list");
    std::vector<ButtonFieldDeclaration> fields;
    for (const auto& entry : list)
        fields.push_back(ButtonFieldDeclaration::fromJson(entry));
    return fields;
}

const ConnectorAccountState* connectorAccountFor(const std::vector<ConnectorAccountState>& accounts,
                                                 const std::string& url)
{
    // The comparison is on the exact text, so a trailing slash makes another address. The pointer
    // refers into `accounts` and is valid as long as that list is neither changed nor destroyed.
    for (const auto& account : accounts)
        if (account.url() == url) return &account;
    return nullptr;
}

ConnectorLinkAction connectorLinkAction(bool accountFound, const std::optional<QString>& connectionToken)
{
    // A held account wins over a token: with both present the link logs in. A token that is
    // present but empty counts as none and leads to the form.
    if (accountFound) return ConnectorLinkAction::logIn;
    if (connectionToken && !connectionToken->isEmpty()) return ConnectorLinkAction::import;
    return ConnectorLinkAction::createForm;
}

std::vector<ConnectorEmailField> connectorEmailFields(const ConnectorAccountState& account)
{
    std::vector<ConnectorEmailField> fields;
    for (const Json& entry : account.accountData()) {
        SharedFieldStructure field = SharedFieldStructure::fromMap(entry);
        if (field.type != RequestableField::email) continue;
        // The address must be read before the next line moves the field away.
        const QString address = addressOf(field.value);
        fields.push_back({std::move(field), address});
    }
    return fields;
}

ConnectorAccountEdits connectorAccountEdits(const ConnectorAccountState& account, const QString& name,
                                            const QString& note, const QStringList& emails)
{
    ConnectorAccountEdits edits;
    const std::vector<ConnectorEmailField> fields = connectorEmailFields(account);
    bool dataChanged = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString typed = i < static_cast<std::size_t>(emails.size()) ? emails[static_cast<qsizetype>(i)]
                                                                          : fields[i].address;
        if (typed != fields[i].address) dataChanged = true;
        // Unchanged addresses are collected too, so once one address differs the partner receives
        // the full set of e-mail entries.
        edits.partnerData.push_back({fields[i].entry.type, fields[i].entry.key, generateEmailValue(typed)});
    }
    if (dataChanged) {
        Json data = Json::array();
        // Counts e-mail entries in step with connectorEmailFields, which filters the same data in
        // the same order. For a text entry followed by two e-mail entries, partnerData[0] goes
        // into the second entry and partnerData[1] into the third; the text entry is copied
        // unchanged.
        std::size_t email = 0;
        for (const Json& entry : account.accountData()) {
            Json copy = entry;
            if (SharedFieldStructure::fromMap(entry).type == RequestableField::email)
                copy["value"] = edits.partnerData[email++].value;
            data.push_back(std::move(copy));
        }
        edits.accountData = JsonObjectList(std::move(data));
    } else {
        edits.partnerData.clear();
    }
    const std::string typedName = name.toStdString();
    if (typedName != account.name()) edits.name = typedName;
    const std::string typedNote = note.toStdString();
    // An account without a note equals an empty typed text, so leaving the box empty is no edit.
    // Clearing an existing note is one, and stores an empty string.
    const bool sameNote = account.note() ? *account.note() == typedNote : typedNote.empty();
    if (!sameNote) edits.note = typedNote;
    return edits;
}

} // namespace lockwren::app
