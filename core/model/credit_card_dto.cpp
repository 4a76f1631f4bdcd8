/*
 * Carries a payment card between JSON and an immutable value, and gives that value a hash and a
 * diagnostic text. A field added to the class enters the defaulted comparison by itself, but the
 * constructor, fromJson, toJson, hash and toString each list the fields by hand.
 */
#include "core/model/credit_card_dto.h"

#include "core/model/record_values.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {
constexpr std::string_view kCreditCardDTOName = "CreditCardDTO";
}

CreditCardDTO::CreditCardDTO(std::string id, std::string cardTitle, std::string cardNumber,
                             std::string nameOnCard, DateTime expiryDate, std::string postalCode,
                             std::optional<std::string> cvv)
    : id_(std::move(id)), cardTitle_(std::move(cardTitle)), cardNumber_(std::move(cardNumber)),
      nameOnCard_(std::move(nameOnCard)), expiryDate_(std::move(expiryDate)),
      postalCode_(std::move(postalCode)), cvv_(std::move(cvv))
{}

CreditCardDTO CreditCardDTO::fromJson(const Json& json)
{
    const rs::Reader read(json, kCreditCardDTOName);
    return CreditCardDTO{read.text("id"),         read.text("cardTitle"),           read.text("cardNumber"),
                         read.text("nameOnCard"), rs::readDate(read, "expiryDate"), read.text("postalCode"),
                         read.optionalText("cvv")};
}

Json CreditCardDTO::toJson() const
{
    Json json = Json::object();
    json["id"] = id_;
    json["cardTitle"] = cardTitle_;
    json["cardNumber"] = cardNumber_;
    json["nameOnCard"] = nameOnCard_;
    json["expiryDate"] = expiryDate_.toIsoString();
    json["postalCode"] = postalCode_;
    // An absent cvv is written as null rather than left out; fromJson accepts both, so the card
    // reads back unchanged. Both branches are made Json to give the conditional one type.
    json["cvv"] = cvv_ ? Json(*cvv_) : Json(nullptr);
    return json;
}

std::size_t CreditCardDTO::hash() const
{
    // Starting from the class name sets the seed apart from that of a record type hashed under
    // another name.
    std::size_t seed = rs::hashText(kCreditCardDTOName);
    rs::combine(seed, rs::hashText(id_));
    rs::combine(seed, rs::hashText(cardTitle_));
    rs::combine(seed, rs::hashText(cardNumber_));
    rs::combine(seed, rs::hashText(nameOnCard_));
    rs::combine(seed, rs::hashDate(expiryDate_));
    rs::combine(seed, rs::hashText(postalCode_));
    rs::combine(seed, rs::hashOptionalText(cvv_));
    return seed;
}

// Masks the card number and the cvv; the id, title, holder name, expiry date and postal code
// appear in plain text. hiddenText() takes no argument, so not even the number's length can show.
std::string CreditCardDTO::toString() const
{
    return std::string(kCreditCardDTOName) + "(id: " + id_ + ", cardTitle: " + cardTitle_ +
           ", cardNumber: " + rs::hiddenText() + ", nameOnCard: " + nameOnCard_ +
           ", expiryDate: " + expiryDate_.toIsoString() + ", postalCode: " + postalCode_ +
           ", cvv: " + rs::hiddenOptionalText(cvv_) + ")";
}

std::ostream& operator<<(std::ostream& out, const CreditCardDTO& card)
{
    return out << card.toString();
}

} // namespace lockwren
