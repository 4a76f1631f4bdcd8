/*
 * Turns internet account records into JSON, hashes and diagnostic text, and builds them from JSON
 * through a strict Reader that throws on the first member it cannot accept. The same eight fields
 * pass through each of these functions, so a new field has to be added to all of them. Reading and
 * writing must agree on the key names, or a written account could not be read back.
 */
#include "core/model/internet_account_dto.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kInternetAccountDTOName = "InternetAccountDTO";
}

InternetAccountDTO::InternetAccountDTO(std::string id, std::string parentID, std::string name,
                                       std::vector<std::string> urls, std::string login, std::string password,
                                       std::optional<std::string> note, std::optional<std::string> totp)
    : id_(std::move(id)), parentID_(std::move(parentID)), name_(std::move(name)), urls_(std::move(urls)),
      login_(std::move(login)), password_(std::move(password)), note_(std::move(note)), totp_(std::move(totp))
{}

InternetAccountDTO InternetAccountDTO::fromJson(const Json& json)
{
    // Throws at once when the value is not an object. The Reader keeps a reference to json, which
    // is enough because every member is copied out before this function returns.
    const rs::Reader read(json, kInternetAccountDTOName);
    // Braces read the members left to right, so the first bad key in field order is the one reported.
    return InternetAccountDTO{read.text("id"),           read.text("parentID"),    read.text("name"),
                              read.textList("urls"),     read.text("login"),       read.text("password"),
                              read.optionalText("note"), read.optionalText("totp")};
}

Json InternetAccountDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["parentID"] = parentID_;
    json["name"] = name_;
    json["urls"] = urls_;
    json["login"] = login_;
    json["password"] = password_;
    // The key is written even without a note, and optionalText turns the null back into an empty
    // optional on reading. Both arms are spelled as Json because the conditional needs one common
    // type.
    json["note"] = note_ ? Json(*note_) : Json(nullptr);
    json["totp"] = totp_ ? Json(*totp_) : Json(nullptr);
    return json;
}

std::size_t InternetAccountDTO::hash() const
{
    std::size_t seed = rs::hashText(kInternetAccountDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(parentID_));
    rs::combine(seed, rs::hashText(name_));
    // The list enters as one value that already covers its length and order, so the same URLs in
    // another order are a different record, as they are for ==.
    rs::combine(seed, rs::hashTextList(urls_));
    rs::combine(seed, rs::hashText(login_));
    rs::combine(seed, rs::hashText(password_));
    rs::combine(seed, rs::hashOptionalText(note_));
    rs::combine(seed, rs::hashOptionalText(totp_));
    return seed;
}

std::string InternetAccountDTO::toString() const
{
    // Identifiers, name, URLs and login appear in clear, so this text still holds personal data. A
    // set note prints as <hidden>, an absent one as null.
    return std::string(kInternetAccountDTOName) + "(id: " + id_ + ", parentID: " + parentID_ +
           ", name: " + name_ + ", urls: " + rs::textList(urls_) + ", login: " + login_ +
           ", password: " + rs::hiddenText() + ", note: " + rs::hiddenOptionalText(note_) +
           ", totp: " + rs::hiddenOptionalText(totp_) + ")";
}

std::ostream& operator<<(std::ostream& out, const InternetAccountDTO& account)
{
    return out << account.toString();
}

} // namespace lockwren
