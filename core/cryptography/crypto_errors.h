#pragma once

#include <stdexcept>
#include <string>

namespace lockwren {

// Malformed input handed to the cryptography: a missing field, invalid base64, a key, nonce or
// salt of the wrong length, bytes that are not UTF-8. Messages name the input, never its value.
class CryptoInputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// libsodium refused an operation (a sealed box that does not open, a hash it cannot compute).
class CryptoOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A password-hash memory limit, read from a ciphertext or sent by a server, above libsodium's
// "sensitive" limit (1 GiB). Refused before any memory is taken, so that a crafted text or a
// hostile server cannot make the application exhaust the machine's memory.
class PasswordHashLimitError : public CryptoInputError {
public:
    using CryptoInputError::CryptoInputError;
};

// The "unimplemented" failure of a format name this build does not know.
class UnimplementedFormatError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace lockwren
