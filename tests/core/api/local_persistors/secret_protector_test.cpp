#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/secret_service_key_store.h"
#include "tests/support/event_loop.h"
#include "tests/support/guarded_memory.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

namespace lockwren::testing {
namespace {

TEST(SecretProtector, SealsUnderTheStoredKeyAndPassesPlainValuesThrough)
{
    auto store = std::make_shared<InMemoryWrappingKeyStore>();
    SealingSecretProtector protector(store);
    const std::string plain = "bm90IGEgcmVhbCBrZXk=";
    const std::string stored = runTask(protector.protect(plain));
    EXPECT_TRUE(SecretProtector::isProtectedForm(stored));
    EXPECT_FALSE(SecretProtector::isProtectedForm(plain));
    EXPECT_EQ(stored.find(plain), std::string::npos);
    EXPECT_NE(runTask(protector.protect(plain)), stored); // a fresh nonce each time

    // Another protector over the same key store (the next process) opens it.
    SealingSecretProtector later(store);
    EXPECT_EQ(runTask(later.restore(stored)), plain);
    EXPECT_EQ(runTask(later.restore(plain)), plain);

    // Another key, a damaged value: a clear failure, never a wrong plain value.
    SealingSecretProtector stranger(std::make_shared<InMemoryWrappingKeyStore>());
    runTask(stranger.protect("x"));
    EXPECT_THROW(runTask(stranger.restore(stored)), SecretProtectionException);
    EXPECT_THROW(runTask(later.restore(stored.substr(0, stored.size() - 4))), SecretProtectionException);
    EXPECT_THROW(
        runTask(SealingSecretProtector(std::make_shared<InMemoryWrappingKeyStore>()).restore(stored)),
        SecretProtectionException);
}

TEST(SecretProtector, TheWrappingKeyTravelsInGuardedMemory)
{
    auto store = std::make_shared<InMemoryWrappingKeyStore>();
    SealingSecretProtector protector(store);
    runTask(protector.protect("cHJpdmF0ZSBoYWxm"));
    // The key the protector made and handed to the store, and the one the store hands back.
    const auto key = store->load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    EXPECT_TRUE(inGuardedMemory(key->data(), key->size()));
}

TEST(SecretProtector, FailsClearlyWithoutProtectedStorage)
{
    auto store = std::make_shared<InMemoryWrappingKeyStore>();
    store->setAvailable(false);
    SealingSecretProtector protector(store);
    EXPECT_THROW(runTask(protector.protect("secret")), SecretProtectionException);
}

// Against the desktop's real Secret Service: scripts/test starts a private session bus with an
// unlocked keyring and asks for this test to run; elsewhere it is skipped when no service answers.
TEST(SecretServiceKeyStore, KeepsTheWrappingKeyInTheKeyring)
{
    const bool required = std::getenv("LOCKWREN_REQUIRE_SECRET_SERVICE") != nullptr;
    if (!SecretServiceKeyStore::isReachable()) {
        if (required) FAIL() << "the Secret Service of the test session does not answer";
        GTEST_SKIP() << "no Secret Service on this session bus";
    }
    const std::string purpose =
        "lockwren-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto store = std::make_shared<SecretServiceKeyStore>(purpose);
    ASSERT_FALSE(store->load().has_value());

    SealingSecretProtector protector(store);
    const std::string stored = runTask(protector.protect("cHJpdmF0ZSBoYWxm"));
    const auto key = store->load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    EXPECT_TRUE(inGuardedMemory(key->data(), key->size()));

    // A new process finds the same key in the keyring.
    SealingSecretProtector nextProcess(std::make_shared<SecretServiceKeyStore>(purpose));
    EXPECT_EQ(runTask(nextProcess.restore(stored)), "cHJpdmF0ZSBoYWxm");

    EXPECT_TRUE(store->clear());
    SealingSecretProtector afterReset(std::make_shared<SecretServiceKeyStore>(purpose));
    EXPECT_THROW(runTask(afterReset.restore(stored)), SecretProtectionException);
}

} // namespace
} // namespace lockwren::testing
