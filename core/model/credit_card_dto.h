#pragma once

#include "core/utils/date_time.h"
#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace lockwren {

// A payment card (no parent folder). Immutable.
class CreditCardDTO {
public:
    CreditCardDTO(std::string id, std::string cardTitle, std::string cardNumber, std::string nameOnCard,
                  DateTime expiryDate, std::string postalCode, std::optional<std::string> cvv);

    // Fails with JsonReadError; "cvv" may be missing or null, "expiryDate" must be a date text
    // (with a zone it reads as UTC, without one as local time).
    static CreditCardDTO fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& cardTitle() const { return cardTitle_; }
    const std::string& cardNumber() const { return cardNumber_; }
    const std::string& nameOnCard() const { return nameOnCard_; }
    const DateTime& expiryDate() const { return expiryDate_; }
    const std::string& postalCode() const { return postalCode_; }
    const std::optional<std::string>& cvv() const { return cvv_; }

    // Dates compare as the same instant and the same kind: a UTC date never equals a local one.
    bool operator==(const CreditCardDTO&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string cardTitle_;
    std::string cardNumber_;
    std::string nameOnCard_;
    DateTime expiryDate_;
    std::string postalCode_;
    std::optional<std::string> cvv_;
};

std::ostream& operator<<(std::ostream& out, const CreditCardDTO& card);

} // namespace lockwren

template <> struct std::hash<lockwren::CreditCardDTO> {
    std::size_t operator()(const lockwren::CreditCardDTO& value) const noexcept { return value.hash(); }
};
