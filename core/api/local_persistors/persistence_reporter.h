#pragma once

#include <functional>
#include <string>

namespace lockwren {

// Hands one failure text to the error reporter, with the current stack. Callers never put a stored
// value, a secret or a file's content in the text.
using PersistenceReporter = std::function<void(const std::string& failureText)>;

} // namespace lockwren
