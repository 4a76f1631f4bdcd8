/*
 * Converts a connector account to and from JSON and gives it equality, a hash and a printable
 * form. fromJson checks the fields through a reader and passes them to the constructor, which
 * stores what it gets without checks. Both JSON directions, the comparison, the hash and the
 * printed form each handle all eight fields, so a new field has to be added to every one of them.
 */
#include "core/model/connector_account_dto.h"

#include "core/model/record_values.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
// Labels the reader, seeds the hash and begins the printed form.
constexpr std::string_view kConnectorAccountDTOName = "ConnectorAccountDTO";
}

ConnectorAccountDTO::ConnectorAccountDTO(std::string id, std::string parentID, std::string name,
                                         std::string url, std::string login, std::string password,
                                         std::optional<std::string> note, std::vector<Json> accountData)
    : id_(std::move(id)), parentID_(std::move(parentID)), name_(std::move(name)), url_(std::move(url)),
      login_(std::move(login)), password_(std::move(password)), note_(std::move(note)),
      accountData_(std::move(accountData))
{}

ConnectorAccountDTO::ConnectorAccountDTO(const ConnectorAccountDTO&) = default;
ConnectorAccountDTO::ConnectorAccountDTO(ConnectorAccountDTO&&) noexcept = default;
ConnectorAccountDTO& ConnectorAccountDTO::operator=(const ConnectorAccountDTO&) = default;
ConnectorAccountDTO& ConnectorAccountDTO::operator=(ConnectorAccountDTO&&) noexcept = default;
ConnectorAccountDTO::~ConnectorAccountDTO() = default;

ConnectorAccountDTO ConnectorAccountDTO::fromJson(const Json& json)
{
    const rs::Reader read(json, kConnectorAccountDTOName);
    // Braces evaluate their arguments from left to right, so with several bad fields the first in
    // this order is the one reported.
    return ConnectorAccountDTO{
        read.text("id"),    read.text("parentID"), read.text("name"),         read.text("url"),
        read.text("login"), read.text("password"), read.optionalText("note"), read.objectList("accountData")};
}

Json ConnectorAccountDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["parentID"] = parentID_;
    json["name"] = name_;
    json["url"] = url_;
    json["login"] = login_;
    json["password"] = password_;
    // A missing note is written as an explicit null, which fromJson reads back as no note.
    json["note"] = note_ ? Json(*note_) : Json(nullptr);
    json["accountData"] = Json(accountData_);
    return json;
}

bool ConnectorAccountDTO::operator==(const ConnectorAccountDTO& other) const
{
    // The deep comparison of accountData comes last and is reached only when all the texts match.
    return id_ == other.id_ && parentID_ == other.parentID_ && name_ == other.name_ && url_ == other.url_ &&
           login_ == other.login_ && password_ == other.password_ && note_ == other.note_ &&
           rs::objectListsEqual(accountData_, other.accountData_);
}

std::size_t ConnectorAccountDTO::hash() const
{
    // Equal accounts must hash alike. As operator== ignores key order inside accountData,
    // hashObjectList has to ignore it too.
    std::size_t seed = rs::hashText(kConnectorAccountDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(parentID_));
    rs::combine(seed, rs::hashText(name_));
    rs::combine(seed, rs::hashText(url_));
    rs::combine(seed, rs::hashText(login_));
    rs::combine(seed, rs::hashText(password_));
    rs::combine(seed, rs::hashOptionalText(note_));
    rs::combine(seed, rs::hashObjectList(accountData_));
    return seed;
}

std::string ConnectorAccountDTO::toString() const
{
    // The password and note go through the hiding helpers and accountData shows only its size, for
    // example "[2 hidden]"; url and login appear in full.
    return std::string(kConnectorAccountDTOName) + "(id: " + id_ + ", parentID: " + parentID_ +
           ", name: " + name_ + ", url: " + url_ + ", login: " + login_ + ", password: " + rs::hiddenText() +
           ", note: " + rs::hiddenOptionalText(note_) + ", accountData: [" +
           std::to_string(accountData_.size()) + " hidden])";
}

std::ostream& operator<<(std::ostream& out, const ConnectorAccountDTO& account)
{
    return out << account.toString();
}

} // namespace lockwren
