/*
 * Declares a value record for a secure code, made of four required strings and an optional note.
 * It has no setters, so a change means building a new record from the accessors, as the
 * same-identifier repair does to give a code a fresh id. Defaulted equality and the hash
 * specialisation let it serve in comparisons and unordered containers.
 */
#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace lockwren {

// A secure code as a professional vault document stores it. Immutable.
class SecureCodeDTO {
public:
    SecureCodeDTO(std::string id, std::string parentID, std::string name, std::string code,
                  std::optional<std::string> note);

    // Fails with JsonReadError; "note" may be missing or null.
    static SecureCodeDTO fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& parentID() const { return parentID_; }
    const std::string& name() const { return name_; }
    const std::string& code() const { return code_; }
    const std::optional<std::string>& note() const { return note_; }

    // Covers every field including id, so two codes with the same content under different
    // identifiers are not equal.
    bool operator==(const SecureCodeDTO&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string parentID_;
    std::string name_;
    std::string code_;
    std::optional<std::string> note_;
};

std::ostream& operator<<(std::ostream& out, const SecureCodeDTO& code);

} // namespace lockwren

template <> struct std::hash<lockwren::SecureCodeDTO> {
    std::size_t operator()(const lockwren::SecureCodeDTO& value) const noexcept { return value.hash(); }
};
