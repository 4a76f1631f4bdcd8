#pragma once

#include <stdexcept>
#include <string>

namespace lockwren {

// A stored or received JSON object that cannot be read as a model record (a missing key, a value of
// another type, a text that is no date). The message names the record kind and the key, never a
// value, so it can be reported as is.
class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lockwren
