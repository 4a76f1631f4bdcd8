/*
 * Converts secure code records to and from JSON and gives them a hash and a diagnostic text. All
 * reading goes through one Reader, so a failure names this record kind and the key at fault. The
 * key names in fromJson and toJson have to stay in step.
 */
#include "core/model/secure_code_dto.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kSecureCodeDTOName = "SecureCodeDTO";
}

SecureCodeDTO::SecureCodeDTO(std::string id, std::string parentID, std::string name, std::string code,
                             std::optional<std::string> note)
    : id_(std::move(id)), parentID_(std::move(parentID)), name_(std::move(name)), code_(std::move(code)),
      note_(std::move(note))
{}

SecureCodeDTO SecureCodeDTO::fromJson(const Json& json)
{
    const rs::Reader read(json, kSecureCodeDTOName);
    // Braces evaluate left to right, so with both name and code missing the error names name.
    return SecureCodeDTO{read.text("id"), read.text("parentID"), read.text("name"), read.text("code"),
                         read.optionalText("note")};
}

Json SecureCodeDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["parentID"] = parentID_;
    json["name"] = name_;
    json["code"] = code_;
    json["note"] = note_ ? Json(*note_) : Json(nullptr);
    return json;
}

std::size_t SecureCodeDTO::hash() const
{
    // Starting from the kind name sets these hashes apart from those of other record kinds with
    // the same field texts.
    std::size_t seed = rs::hashText(kSecureCodeDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(parentID_));
    rs::combine(seed, rs::hashText(name_));
    rs::combine(seed, rs::hashText(code_));
    rs::combine(seed, rs::hashOptionalText(note_));
    return seed;
}

std::string SecureCodeDTO::toString() const
{
    // The code itself is never printed; the note shows <hidden> when set and null when absent.
    return std::string(kSecureCodeDTOName) + "(id: " + id_ + ", parentID: " + parentID_ + ", name: " + name_ +
           ", code: " + rs::hiddenText() + ", note: " + rs::hiddenOptionalText(note_) + ")";
}

std::ostream& operator<<(std::ostream& out, const SecureCodeDTO& code)
{
    return out << code.toString();
}

} // namespace lockwren
