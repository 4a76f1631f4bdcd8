/*
 * Converts a bank account record to and from JSON and gives its hash and text form. JSON carries
 * every field in full, while the text form, which the stream operator also prints, hides the
 * account number.
 */
#include "core/model/iban_dto.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kIbanDTOName = "IbanDTO";
}

IbanDTO::IbanDTO(std::string id, std::string ibanTitle, std::string ibanNumber, std::string bic,
                 std::string holderName)
    : id_(std::move(id)), ibanTitle_(std::move(ibanTitle)), ibanNumber_(std::move(ibanNumber)),
      bic_(std::move(bic)), holderName_(std::move(holderName))
{}

IbanDTO IbanDTO::fromJson(const Json& json)
{
    const rs::Reader read(json, kIbanDTOName);
    // All five arguments are strings, so the compiler would not notice two of them swapped; the
    // order must match the constructor's.
    return IbanDTO{read.text("id"), read.text("ibanTitle"), read.text("ibanNumber"), read.text("bic"),
                   read.text("holderName")};
}

Json IbanDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["ibanTitle"] = ibanTitle_;
    json["ibanNumber"] = ibanNumber_;
    json["bic"] = bic_;
    json["holderName"] = holderName_;
    return json;
}

std::size_t IbanDTO::hash() const
{
    std::size_t seed = rs::hashText(kIbanDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(ibanTitle_));
    rs::combine(seed, rs::hashText(ibanNumber_));
    rs::combine(seed, rs::hashText(bic_));
    // A field added to the record belongs in this chain as well as in both JSON functions.
    rs::combine(seed, rs::hashText(holderName_));
    return seed;
}

std::string IbanDTO::toString() const
{
    // `hiddenText` is not given the number, so the output cannot depend on it. The other fields,
    // holder name included, appear as they are.
    return std::string(kIbanDTOName) + "(id: " + id_ + ", ibanTitle: " + ibanTitle_ +
           ", ibanNumber: " + rs::hiddenText() + ", bic: " + bic_ + ", holderName: " + holderName_ + ")";
}

std::ostream& operator<<(std::ostream& out, const IbanDTO& iban)
{
    return out << iban.toString();
}

} // namespace lockwren
