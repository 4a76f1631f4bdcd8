#include "core/api/local_persistors/json_repair.h"

#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <exception>

#include <QString>

namespace lockwren {

namespace {

using Json = nlohmann::ordered_json;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the text in UTF-16 code units, which is how short texts are measured.
std::size_t utf16Length(std::string_view text)
{
    // A text of more than 8 bytes holds more than 2 code units, whatever it holds.
    if (text.size() > 8) return text.size();
    return static_cast<std::size_t>(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size());
}

std::optional<std::size_t> endOfString(std::string_view text, std::size_t open)
{
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> endOfContainer(std::string_view text, std::size_t open)
{
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const auto end = endOfString(text, i);
            if (!end) return std::nullopt;
            i = *end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

// The longest prefix of the text at `start` that is a JSON number.
std::optional<std::size_t> endOfNumber(std::string_view text, std::size_t start)
{
    std::size_t i = start;
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < text.size() && isDigit(text[i]))
            ++i;
    }
    std::size_t end = i;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        i += 1;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        end = i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            end = j;
        }
    }
    return end;
}

// Where the first JSON value of the text would end if the text were valid up to there. A prefix
// that decodes must end there (plus white space): the decoder reads a prefix exactly as it reads
// the whole text up to the prefix's end, so the value's closing character is the same one.
std::optional<std::size_t> endOfFirstValue(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && isJsonSpace(text[start]))
        ++start;
    if (start >= text.size()) return std::nullopt;
    const char c = text[start];
    if (c == '{' || c == '[') return endOfContainer(text, start);
    if (c == '"') return endOfString(text, start);
    for (std::string_view literal : {"true", "false", "null"}) {
        if (text.substr(start, literal.size()) == literal) return start + literal.size();
    }
    return endOfNumber(text, start);
}

} // namespace

RepairedJson repairParseJson(std::string_view text)
{
    RepairedJson result;
    if (utf16Length(text) <= 2) return result;
    // The linear-time ordered parser: the library's own is quadratic in the number of keys.
    try {
        result.value = parseJson(text);
        return result;
    } catch (const std::exception&) {
        result.damaged = true; // a syntax error, or e.g. a number out of range: as unreadable
    }
    auto end = endOfFirstValue(text);
    if (!end) return result;
    result.errorPosition = *end;
    while (*end < text.size() && isJsonSpace(text[*end]))
        ++*end;
    const auto prefix = text.substr(0, *end);
    if (utf16Length(prefix) <= 2) return result;
    try {
        result.value = parseJson(prefix);
    } catch (const std::exception&) {
    }
    return result;
}

} // namespace lockwren
