/*
 * Collects e-mail addresses from the JSON entries of connector accounts and builds the JSON value
 * of such a field. Each entry's kind is checked before its address is read.
 */
#include "app/utils/connector_emails.h"

#include <QSet>

#include "core/features/connector/requestable_field.h"
#include "core/model/credential_element_state.h"

namespace lockwren {

namespace {

using Json = nlohmann::ordered_json;

// A missing or non-text type is refused like an unknown name, quoting its JSON form.
RequestableField entryKind(const Json& entry)
{
    // For an entry that is not an object, end() stands for "no type found".
    const auto type = entry.is_object() ? entry.find("type") : entry.end();
    if (type == entry.end()) return fieldFromString("null");
    if (type->is_string()) return fieldFromString(type->get_ref<const std::string&>());
    return fieldFromString(type->dump());
}

// The address of an e-mail entry, empty when its value holds none.
QString entryAddress(const Json& entry)
{
    const auto value = entry.find("value");
    if (value == entry.end() || !value->is_object()) return {};
    const auto address = value->find("address");
    if (address == value->end() || !address->is_string()) return {};
    return QString::fromStdString(address->get_ref<const std::string&>());
}

} // namespace

QStringList extractEmails(const std::vector<ConnectorAccountState>& accounts)
{
    QStringList emails;
    QSet<QString> seen;
    for (const auto& account : accounts) {
        for (const auto& entry : account.accountData()) {
            // The kind check throws on an unknown type, so one bad entry discards the addresses
            // already gathered.
            if (entryKind(entry) != RequestableField::email) continue;
            const auto address = entryAddress(entry);
            // The set answers the duplicate test while the list keeps the order; the comparison is
            // case-sensitive.
            if (address.isEmpty() || seen.contains(address)) continue;
            seen.insert(address);
            emails << address;
        }
    }
    return emails;
}

Json generateEmailValue(const QString& address)
{
    return Json{{"address", address.toStdString()}};
}

} // namespace lockwren
