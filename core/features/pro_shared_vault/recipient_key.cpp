/*
 * Checks a recipient's public key and seals a shared vault's key for it. The length of the key's
 * text selects the scheme: a sealed box for 32-byte keys, RSA otherwise.
 */
#include "core/features/pro_shared_vault/recipient_key.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/cryptography/v1/openssl_primitives.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/base64.h"

namespace lockwren {

namespace {

// Base64 turns 32 bytes into 11 groups of 4 characters, hence 44. Texts of 44 characters can also
// decode to 31 or 33 bytes, so the decoded size is checked as well.
constexpr std::size_t kBoxKeyTextLength = 44;
constexpr std::size_t kBoxKeyBytes = 32;

} // namespace

RecipientKeyKind recipientKeyKind(std::string_view publicKeyBase64)
{
    if (publicKeyBase64.size() == kBoxKeyTextLength) {
        const auto bytes = base64Decode(publicKeyBase64);
        if (!bytes || bytes->size() != kBoxKeyBytes)
            throw OtherAPIException("The recipient's public key is not a 32-byte key");
        return RecipientKeyKind::sealedBox;
    }
    int bits = 0;
    try {
        bits = v1::rsaPublicKeyBits(publicKeyBase64);
    } catch (const v1::CryptoV1Error&) {
        throw OtherAPIException("The recipient's public key is not a key this version can use");
    }
    if (bits < kMinimumRecipientRsaBits)
        throw OtherAPIException("The recipient's public key is shorter than 2048 bits");
    return RecipientKeyKind::rsa;
}

QCoro::Task<std::string> sealForRecipient(std::string keyText, std::string publicKeyBase64)
{
    // Wipes this coroutine's own copy of the key text when it ends, by return or by exception. The
    // key check below throws before anything is sealed.
    const WipedAtScopeEnd<std::string> wipeKey(keyText);
    if (recipientKeyKind(publicKeyBase64) == RecipientKeyKind::sealedBox)
        co_return LockWrenCryptographyV2::encryptWithPublicKey(keyText, publicKeyBase64);
    auto sealing = LockWrenRSA::rsaEncrypt(keyText, std::move(publicKeyBase64));
    std::string sealed = co_await std::move(sealing);
    co_return sealed;
}

} // namespace lockwren
