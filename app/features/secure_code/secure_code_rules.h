#pragma once

// What the secure code screens decide, as plain values: which fields an edition changes, and which
// stored code an identifier names.

#include "core/model/credential_element_state.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lockwren::app {

// What the form submits: the texts as typed (an empty note when its field is empty or hidden) and
// the chosen parent folder.
struct SecureCodeFormValues {
    std::string name;
    std::string code;
    std::string note;
    std::string parentId;
};

// The single-field edits that bring a stored code to the submitted values (the parent folder is not
// edited here). A stored absent note differs from an empty text.
struct SecureCodeEdits {
    std::optional<std::string> name;
    std::optional<std::string> code;
    std::optional<std::optional<std::string>> note;
    bool none() const { return !name && !code && !note; }
    friend bool operator==(const SecureCodeEdits&, const SecureCodeEdits&) = default;
};
SecureCodeEdits secureCodeEdits(const SecureCodeState& stored, const SecureCodeFormValues& submitted);

// The code of `id` among `codes`: std::runtime_error "No secure code with id <id>" when there is none;
// the first one when several share the identifier, after handing `reportDuplicate` an error that says
// so (it does not fail).
const SecureCodeState& secureCodeWithId(const std::vector<SecureCodeState>& codes, const std::string& id,
                                        const std::function<void(std::exception_ptr)>& reportDuplicate);

} // namespace lockwren::app
