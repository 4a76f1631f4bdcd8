/*
 * Compares a stored code with the submitted values to find the changed fields, and picks a code
 * out of a list by its identifier.
 */
#include "app/features/secure_code/secure_code_rules.h"

#include <algorithm>
#include <stdexcept>

namespace lockwren::app {

SecureCodeEdits secureCodeEdits(const SecureCodeState& stored, const SecureCodeFormValues& submitted)
{
    SecureCodeEdits edits;
    if (submitted.name != stored.name()) edits.name = submitted.name;
    if (submitted.code != stored.code()) edits.code = submitted.code;
    // With no stored note, a submitted "" gives an edit to ""; with a stored "" it gives none.
    if (stored.note() != std::optional<std::string>(submitted.note)) edits.note = submitted.note;
    return edits;
}

const SecureCodeState& secureCodeWithId(const std::vector<SecureCodeState>& codes, const std::string& id,
                                        const std::function<void(std::exception_ptr)>& reportDuplicate)
{
    const auto named = [&id](const SecureCodeState& code) { return code.id() == id; };
    const auto first = std::find_if(codes.begin(), codes.end(), named);
    if (first == codes.end()) throw std::runtime_error("No secure code with id " + id);
    if (std::count_if(first, codes.end(), named) > 1 && reportDuplicate)
        reportDuplicate(std::make_exception_ptr(std::runtime_error("Several codes with same ID " + id)));
    // Refers into `codes`, so it is valid only as long as that vector is unchanged.
    return *first;
}

} // namespace lockwren::app
