#pragma once

// How a shared vault's key is sealed for a colleague, decided from the public key that the server
// gives for them. The key is checked before anything is encrypted to it: a server (or anyone in its
// place) must not be able to have a shared vault's key sealed for a key that offers no protection.

#include <QCoro/QCoroTask>

#include <string>
#include <string_view>

namespace lockwren {

enum class RecipientKeyKind {
    sealedBox, // a 32-byte box public key, 44 base64 characters
    rsa,       // a first-generation key: an RSA SubjectPublicKeyInfo
};

inline constexpr int kMinimumRecipientRsaBits = 2048;

// The kind of a recipient's public key. A 44-character text must be a box key (the base64 of
// exactly 32 bytes); any other text must be an RSA key of at least kMinimumRecipientRsaBits bits.
// OtherAPIException otherwise: the key came in a server's answer. The text says which rule failed,
// never the key.
RecipientKeyKind recipientKeyKind(std::string_view publicKeyBase64);

// `keyText` sealed for the recipient's public key, after the check above: a sealed box, or the
// first-generation public-key encryption. `keyText` is wiped.
QCoro::Task<std::string> sealForRecipient(std::string keyText, std::string publicKeyBase64);

} // namespace lockwren
