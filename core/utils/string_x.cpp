#include "core/utils/string_x.h"

#include <QString>

namespace lockwren {

namespace StringX {

std::string removeNonNumericCharacters(std::string_view text)
{
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

} // namespace StringX

bool sameTextIgnoringCase(std::string_view a, std::string_view b)
{
    // The C library's tolower follows the user's locale (under a Turkish one 'I' is not 'i') and
    // leaves every byte of a non-ASCII letter as it is.
    const auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };
    return text(a).compare(text(b), Qt::CaseInsensitive) == 0;
}

std::vector<std::int8_t> utf8EncodedSignedBytes(std::string_view utf8Text)
{
    std::vector<std::int8_t> bytes;
    bytes.reserve(utf8Text.size());
    for (const char c : utf8Text) {
        bytes.push_back(static_cast<std::int8_t>(static_cast<unsigned char>(c)));
    }
    return bytes;
}

std::vector<std::uint8_t> utf8EncodedUnsignedBytes(std::string_view utf8Text)
{
    return {utf8Text.begin(), utf8Text.end()};
}

} // namespace lockwren
