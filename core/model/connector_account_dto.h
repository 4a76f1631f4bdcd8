#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// An account held at a partner connector service. Immutable. `accountData` is the partner's data,
// kept exactly as received (keys, order and nesting untouched).
//
// The special members are defined out of line so that this header needs only the JSON declarations.
class ConnectorAccountDTO {
public:
    ConnectorAccountDTO(std::string id, std::string parentID, std::string name, std::string url,
                        std::string login, std::string password, std::optional<std::string> note,
                        std::vector<Json> accountData);
    ConnectorAccountDTO(const ConnectorAccountDTO&);
    ConnectorAccountDTO(ConnectorAccountDTO&&) noexcept;
    ConnectorAccountDTO& operator=(const ConnectorAccountDTO&);
    ConnectorAccountDTO& operator=(ConnectorAccountDTO&&) noexcept;
    ~ConnectorAccountDTO();

    // Fails with JsonReadError; "note" may be missing or null; "accountData" must be an array of
    // objects.
    static ConnectorAccountDTO fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& parentID() const { return parentID_; }
    const std::string& name() const { return name_; }
    // The address of the partner connector service.
    const std::string& url() const { return url_; }
    const std::string& login() const { return login_; }
    const std::string& password() const { return password_; }
    const std::optional<std::string>& note() const { return note_; }
    const std::vector<Json>& accountData() const { return accountData_; }

    // accountData compares item by item, each object deeply with key order ignored.
    bool operator==(const ConnectorAccountDTO& other) const;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string parentID_;
    std::string name_;
    std::string url_;
    std::string login_;
    std::string password_;
    std::optional<std::string> note_;
    std::vector<Json> accountData_;
};

std::ostream& operator<<(std::ostream& out, const ConnectorAccountDTO& account);

} // namespace lockwren

template <> struct std::hash<lockwren::ConnectorAccountDTO> {
    std::size_t operator()(const lockwren::ConnectorAccountDTO& value) const noexcept { return value.hash(); }
};
