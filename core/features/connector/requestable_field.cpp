/*
 * Maps each kind of requestable data to its wire name and back through one table, so both
 * directions agree. Both lookups scan it in order and stop at the first match.
 */
#include "core/features/connector/requestable_field.h"

#include <array>
#include <stdexcept>
#include <string>

namespace lockwren {

namespace {

struct Named {
    RequestableField field;
    std::string_view name;
};

// A new kind needs an entry here and a larger size. Growing the size alone leaves a zeroed entry,
// which would make an empty text read as firstname.
constexpr std::array<Named, 9> kNames{{
    {RequestableField::firstname, "firstname"},
    {RequestableField::lastname, "lastname"},
    {RequestableField::dateOfBirth, "dateOfBirth"},
    {RequestableField::title, "title"},
    {RequestableField::email, "email"},
    {RequestableField::postalAddress, "postalAddress"},
    {RequestableField::phoneNumber, "phoneNumber"},
    {RequestableField::iban, "iban"},
    {RequestableField::newsletterConsent, "newsletterConsent"},
}};

} // namespace

std::string_view requestableFieldName(RequestableField field)
{
    for (const auto& entry : kNames)
        if (entry.field == field) return entry.name;
    // Reached only for a value the table does not hold.
    return {};
}

RequestableField fieldFromString(std::string_view name)
{
    for (const auto& entry : kNames)
        if (entry.name == name) return entry.field;
    throw std::runtime_error("Value " + std::string(name) + " not managed");
}

} // namespace lockwren
