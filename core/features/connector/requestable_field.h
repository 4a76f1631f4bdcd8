#pragma once

// The kinds of personal data a partner connector may ask for. On the wire a kind is its name exactly
// as written here.

#include <string_view>

namespace lockwren {

enum class RequestableField {
    firstname,
    lastname,
    dateOfBirth,
    title,
    email,
    postalAddress,
    phoneNumber,
    iban,
    newsletterConsent,
};

std::string_view requestableFieldName(RequestableField field);

// The kind whose name equals the text exactly (case-sensitive); any other text throws
// std::runtime_error "Value <text> not managed".
RequestableField fieldFromString(std::string_view name);

} // namespace lockwren
