#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace lockwren {

// A folder as a professional vault document stores it. Immutable.
class FolderDTO {
public:
    FolderDTO(std::string id, std::string name, std::string parentID, bool isSharedVault);

    // Fails with JsonReadError; "isSharedVault" missing or null reads as false.
    static FolderDTO fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& parentID() const { return parentID_; }
    // The folder stands for a shared vault.
    bool isSharedVault() const { return isSharedVault_; }

    bool operator==(const FolderDTO&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string name_;
    std::string parentID_;
    bool isSharedVault_;
};

std::ostream& operator<<(std::ostream& out, const FolderDTO& folder);

} // namespace lockwren

template <> struct std::hash<lockwren::FolderDTO> {
    std::size_t operator()(const lockwren::FolderDTO& value) const noexcept { return value.hash(); }
};
