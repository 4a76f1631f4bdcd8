/*
 * Declares a value record for a bank account: five strings set at construction, read through const
 * accessors and converted to and from JSON. Equality is defaulted and the std::hash specialisation
 * forwards to hash(), so the record can key unordered containers. A new field reaches equality by
 * itself, but the constructor, JSON, hash and text form need it added by hand.
 */
#pragma once

#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace lockwren {

// A bank account (no parent folder). Immutable.
class IbanDTO {
public:
    IbanDTO(std::string id, std::string ibanTitle, std::string ibanNumber, std::string bic,
            std::string holderName);

    // Fails with JsonReadError; every key is required.
    static IbanDTO fromJson(const Json& json);
    Json toJson() const;

    const std::string& id() const { return id_; }
    const std::string& ibanTitle() const { return ibanTitle_; }
    const std::string& ibanNumber() const { return ibanNumber_; }
    const std::string& bic() const { return bic_; }
    const std::string& holderName() const { return holderName_; }

    // Compares exact strings, so two spellings of one number that differ in spacing or case are
    // different records.
    bool operator==(const IbanDTO&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::string id_;
    std::string ibanTitle_;
    std::string ibanNumber_;
    std::string bic_;
    std::string holderName_;
};

std::ostream& operator<<(std::ostream& out, const IbanDTO& iban);

} // namespace lockwren

template <> struct std::hash<lockwren::IbanDTO> {
    std::size_t operator()(const lockwren::IbanDTO& value) const noexcept { return value.hash(); }
};
