#pragma once

#include <stdexcept>
#include <string>

// Failures of reading a personal server answer that are not server refusals: a body that is not
// JSON, a value of the wrong JSON type, a result key that is missing. They are not core exceptions:
// they say the answer broke the protocol. Their messages name the operation, the key and the byte
// position, never the body, which may hold vault data.
namespace lockwren {

class ApiReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body is not JSON at all (also the empty body of an unreachable server on a silent request).
class ApiReplyParseError : public ApiReplyFormatError {
public:
    using ApiReplyFormatError::ApiReplyFormatError;
};

// The body is JSON but not the expected shape.
class ApiReplyTypeError : public ApiReplyFormatError {
public:
    using ApiReplyFormatError::ApiReplyFormatError;
};

// A value the client does not know how to handle (an unknown transfer status).
class UnimplementedFeatureError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace lockwren
