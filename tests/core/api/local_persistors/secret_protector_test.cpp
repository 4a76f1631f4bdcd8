#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/secret_service_key_store.h"
#include "tests/support/event_loop.h"
#include "tests/support/guarded_memory.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <libsecret/secret.h>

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

// gnome-keyring's own unlocking by password (the interface of its tools), so that the test can
// give the keyring back as it found it: no prompt can show on the private bus of scripts/test,
// whose keyring was created with the password "\n".
bool unlockTestKeyring(SecretService* service, const char* collectionPath)
{
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    GError* error = nullptr;
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!opened) {
        g_clear_error(&error);
        return false;
    }
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* password =
        g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "\n", 1, 1), "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", collectionPath, password), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_clear_error(&error);
    if (!unlocked) return false;
    g_variant_unref(unlocked);
    return true;
}

// A keyring that is locked (its unlocking refused, or no prompt possible) answers a lookup with
// nothing: the key must not be taken for missing and replaced, or every sealed secret is lost.
TEST(SecretServiceKeyStore, ALockedKeyringIsNeverTakenForOneWithoutTheKey)
{
    // Only on the private keyring of scripts/test: this locks the default collection.
    if (std::getenv("LOCKWREN_REQUIRE_SECRET_SERVICE") == nullptr) GTEST_SKIP() << "not the test keyring";
    const std::string purpose =
        "lockwren-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto store = std::make_shared<SecretServiceKeyStore>(purpose);
    SealingSecretProtector protector(store);
    const std::string stored = runTask(protector.protect("cHJpdmF0ZSBoYWxm"));

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* keyring = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(keyring, nullptr);
    GList* toLock = g_list_append(nullptr, keyring);
    ASSERT_EQ(secret_service_lock_sync(service, toLock, nullptr, nullptr, &error), 1);
    g_list_free(toLock);

    EXPECT_THROW(store->load(), SecretProtectionException);
    SealingSecretProtector nextProcess(std::make_shared<SecretServiceKeyStore>(purpose));
    EXPECT_THROW(runTask(nextProcess.protect("c2Vjb25k")), SecretProtectionException);

    ASSERT_TRUE(unlockTestKeyring(service, g_dbus_proxy_get_object_path(G_DBUS_PROXY(keyring))));
    g_object_unref(keyring);
    g_object_unref(service);
    // The key that sealed the secret is the one still stored.
    SealingSecretProtector afterUnlock(std::make_shared<SecretServiceKeyStore>(purpose));
    EXPECT_EQ(runTask(afterUnlock.restore(stored)), "cHJpdmF0ZSBoYWxm");
    EXPECT_TRUE(store->clear());
}

} // namespace
} // namespace lockwren::testing
