#pragma once

// The e-mail addresses held in connector accounts' data fields, for the login suggestions of the
// account editor, and the value of an e-mail field sent to a partner.

#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

namespace lockwren {

class ConnectorAccountState;

// The non-empty addresses of the e-mail entries of every account's data, each once, in the order of
// first appearance. An entry whose "type" is not a known field kind makes the whole extraction throw
// std::runtime_error "Value <type> not managed".
QStringList extractEmails(const std::vector<ConnectorAccountState>& accounts);

// {"address": address}: the value of an e-mail field.
nlohmann::ordered_json generateEmailValue(const QString& address);

} // namespace lockwren
