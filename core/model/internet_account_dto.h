#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// An internet account as a professional vault document stores it. Immutable; a changed account is a
// new record.
class InternetAccountDTO {
public:
    InternetAccountDTO(std::string id, std::string parentID, std::string name, std::vector<std::string> urls,
                       std::string login, std::string password, std::optional<std::string> note,
                       std::optional<std::string> totp);

    // Fails with JsonReadError on a missing or mistyped member; "note" and "totp" may be missing
    // or null.
    static InternetAccountDTO fromJson(const Json& json);
    // Every key, in field order; an absent note or totp is written as null.
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& parentID() const { return parentID_; }
    const std::string& name() const { return name_; }
    const std::vector<std::string>& urls() const { return urls_; }
    const std::string& login() const { return login_; }
    const std::string& password() const { return password_; }
    const std::optional<std::string>& note() const { return note_; }
    const std::optional<std::string>& totp() const { return totp_; }

    bool operator==(const InternetAccountDTO&) const = default;
    std::size_t hash() const;
    // Diagnostics only; secrets show only whether they are set.
    std::string toString() const;

private:
    std::string id_;
    std::string parentID_;
    std::string name_;
    std::vector<std::string> urls_;
    std::string login_;
    std::string password_;
    std::optional<std::string> note_;
    std::optional<std::string> totp_;
};

std::ostream& operator<<(std::ostream& out, const InternetAccountDTO& account);

} // namespace lockwren

template <> struct std::hash<lockwren::InternetAccountDTO> {
    std::size_t operator()(const lockwren::InternetAccountDTO& value) const noexcept { return value.hash(); }
};
