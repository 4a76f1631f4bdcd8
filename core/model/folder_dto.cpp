/*
 * Converts a folder record to and from JSON and gives its hash and text form. The record name
 * `kFolderDTOName` serves the reader, the hash and the text alike.
 */
#include "core/model/folder_dto.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kFolderDTOName = "FolderDTO";
}

FolderDTO::FolderDTO(std::string id, std::string name, std::string parentID, bool isSharedVault)
    : id_(std::move(id)), name_(std::move(name)), parentID_(std::move(parentID)),
      isSharedVault_(isSharedVault)
{}

FolderDTO FolderDTO::fromJson(const Json& json)
{
    const rs::Reader read(json, kFolderDTOName);
    // Braces evaluate their arguments left to right, so the keys are read in this order and the
    // first unreadable one ends the read.
    return FolderDTO{read.text("id"), read.text("name"), read.text("parentID"),
                     read.flagOrFalse("isSharedVault")};
}

Json FolderDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["name"] = name_;
    json["parentID"] = parentID_;
    // Written even when false, although reading accepts its absence.
    json["isSharedVault"] = isSharedVault_;
    return json;
}

std::size_t FolderDTO::hash() const
{
    // Seeding with the record name separates this hash from that of another record type with the
    // same texts.
    std::size_t seed = rs::hashText(kFolderDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(name_));
    rs::combine(seed, rs::hashText(parentID_));
    rs::combineValue(seed, isSharedVault_);
    return seed;
}

std::string FolderDTO::toString() const
{
    return std::string(kFolderDTOName) + "(id: " + id_ + ", name: " + name_ + ", parentID: " + parentID_ +
           ", isSharedVault: " + rs::boolText(isSharedVault_) + ")";
}

std::ostream& operator<<(std::ostream& out, const FolderDTO& folder)
{
    return out << folder.toString();
}

} // namespace lockwren
