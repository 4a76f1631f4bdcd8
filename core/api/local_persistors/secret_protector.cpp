/*
 * Seals secrets into tagged text and opens them again. Both directions get their key through
 * wrappingKey, which loads it from the key store on a worker thread and then keeps it in key_ for
 * the life of the object. Only protect may create a key; restore fails when none is stored, since
 * a new key could open nothing. The text is the tag, then base64 of nonce, authenticator and
 * ciphertext in that order.
 */
#include "core/api/local_persistors/secret_protector.h"

#include "core/utils/base64.h"
#include "platform/runtime/worker.h"

#include <sodium.h>

namespace lockwren {

namespace {

constexpr std::string_view kProtectedTag = "lwsealed1:";

// Made outside the coroutine: g++ 12 mishandles lambdas that capture a coroutine's parameters.
auto loadingKey(std::shared_ptr<WrappingKeyStore> store, bool createWhenMissing)
{
    return [store = std::move(store), createWhenMissing]() -> std::optional<SecretBytes> {
        auto key = store->load();
        // Only a load that answers with nothing leads to a new key. A load that throws leaves
        // before this line, so an unanswering store is not mistaken for an empty one.
        if (key || !createWhenMissing) return key;
        SecretBytes fresh(crypto_secretbox_KEYBYTES);
        randombytes_buf(fresh.data(), fresh.size());
        // Saved before it is returned: if the store refuses the key, the exception keeps any
        // secret from being sealed under a key that would be lost.
        store->save(fresh);
        return fresh;
    };
}

} // namespace

bool SecretProtector::isProtectedForm(std::string_view stored)
{
    return stored.substr(0, kProtectedTag.size()) == kProtectedTag;
}

SealingSecretProtector::SealingSecretProtector(std::shared_ptr<WrappingKeyStore> keyStore)
    : keyStore_(std::move(keyStore))
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw SecretProtectionException("The cryptography library cannot start");
}

SealingSecretProtector::~SealingSecretProtector() = default; // the guarded key wipes itself

QCoro::Task<const SecretBytes*> SealingSecretProtector::wrappingKey(bool createWhenMissing)
{
    // One caller at a time, so that two first protections cannot both create a key.
    auto guard = co_await keyMutex_.lock();
    // The pointer refers to key_, which is set once and not replaced, so it stays valid after the
    // lock is released, as long as this object lives.
    if (key_) co_return &*key_;
    auto work = loadingKey(keyStore_, createWhenMissing);
    auto loaded = co_await runOnWorker(std::move(work));
    if (!loaded) co_return nullptr;
    // secretbox reads a fixed number of key bytes whatever the buffer's size, so another length is
    // refused before it can be cached.
    if (loaded->size() != crypto_secretbox_KEYBYTES)
        throw SecretProtectionException("The key that protects stored secrets is damaged");
    key_ = std::move(loaded);
    co_return &*key_;
}

QCoro::Task<std::string> SealingSecretProtector::protect(std::string plain)
{
    // Into guarded memory before the first wait, so that no failure leaves the plain copy behind.
    const SecretBytes secret = SecretBytes::copyOf(std::string_view(plain));
    wipe(plain.data(), plain.size());
    // Not null here: with creation allowed, the loader returns a key or throws.
    const auto* key = co_await wrappingKey(true);
    // With a 24-byte nonce and a 16-byte authenticator, a 5-byte secret takes 45 bytes, which is
    // 60 base64 characters, or 70 with the tag.
    std::vector<std::uint8_t> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES, secret.data(), secret.size(),
                          sealed.data(), key->data());
    co_return std::string(kProtectedTag) + base64Encode(sealed);
}

QCoro::Task<std::string> SealingSecretProtector::restore(std::string stored)
{
    if (!isProtectedForm(stored)) co_return stored;
    const auto sealed = base64Decode(std::string_view(stored).substr(kProtectedTag.size()));
    // Shorter input would make the size subtraction below wrap around. Exactly 40 bytes is valid:
    // it is an empty secret, sealed.
    if (!sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw SecretProtectionException("A protected secret is damaged");
    const auto* key = co_await wrappingKey(false);
    if (!key) throw SecretProtectionException("The key that protects stored secrets is missing");
    std::string plain(sealed->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The authenticator is checked before decryption, so altered text or a different key ends in
    // the exception and no partial plain text is returned.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), sealed->data() + crypto_secretbox_NONCEBYTES,
            sealed->size() - crypto_secretbox_NONCEBYTES, sealed->data(), key->data()) != 0) {
        throw SecretProtectionException("A protected secret cannot be opened with the stored key");
    }
    co_return plain;
}

std::optional<SecretBytes> InMemoryWrappingKeyStore::load()
{
    if (!available_) throw SecretProtectionException("The secret storage is not available");
    if (!key_) return std::nullopt;
    return SecretBytes::copyOf(key_->bytes());
}

void InMemoryWrappingKeyStore::save(const SecretBytes& key)
{
    if (!available_) throw SecretProtectionException("The secret storage is not available");
    key_ = SecretBytes::copyOf(key.bytes());
}

std::shared_ptr<SecretProtector> makeInMemorySecretProtector()
{
    return std::make_shared<SealingSecretProtector>(std::make_shared<InMemoryWrappingKeyStore>());
}

} // namespace lockwren
