/*
 * Gives a parsed row its hash and its printable form, both through when(), which picks the account
 * or code branch and hands over the fields. The hash covers the same fields that equality
 * compares, so equal rows meet in a hash table, which the import relies on to number duplicates.
 * Streaming a row prints the same text as toString().
 */
#include "core/features/exports/csv_parse_result.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {

// The placeholder does not depend on the text, so neither the secret nor its length shows; only
// set or unset can be told apart.
std::string csvHiddenIfSet(const std::string& text)
{
    return text.empty() ? std::string("<empty>") : rs::hiddenText();
}

} // namespace

std::size_t CSVParseResult::hash() const
{
    // Starting from the case's index (0 for an account, 1 for a code) lets the case itself count
    // in the hash, not only the texts.
    std::size_t seed = value_.index();
    when(
        [&](const std::string& displayName, const std::string& url, const std::string& login,
            const std::string& password, const std::string& note, const std::string& path) {
            // Pointers spare copying the strings into the list. A field that equality ignored must
            // not be added here, or equal rows could hash differently.
            for (const std::string* field : {&displayName, &url, &login, &password, &note, &path})
                rs::combine(seed, rs::hashText(*field));
        },
        [&](const std::string& displayName, const std::string& code, const std::string& note,
            const std::string& path) {
            for (const std::string* field : {&displayName, &code, &note, &path})
                rs::combine(seed, rs::hashText(*field));
        });
    return seed;
}

std::string CSVParseResult::toString() const
{
    return when(
        [](const std::string& displayName, const std::string& url, const std::string& login,
           const std::string& password, const std::string& note, const std::string& path) {
            return "CSVParseResult.internetAccount(displayName: " + displayName + ", url: " + url +
                   ", login: " + login + ", password: " + csvHiddenIfSet(password) +
                   ", note: " + csvHiddenIfSet(note) + ", path: " + path + ")";
        },
        [](const std::string& displayName, const std::string& code, const std::string& note,
           const std::string& path) {
            return "CSVParseResult.secureCode(displayName: " + displayName +
                   ", code: " + csvHiddenIfSet(code) + ", note: " + csvHiddenIfSet(note) + ", path: " + path +
                   ")";
        });
}

std::ostream& operator<<(std::ostream& out, const CSVParseResult& result)
{
    return out << result.toString();
}

} // namespace lockwren
