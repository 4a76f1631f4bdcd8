#include <QCoreApplication>

#include "platform/windows_api/credentials.h"
#include "plugin/windows/windows_plugin_support.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using channel::EncodableValue;
using namespace windows_plugin;
using winapi::HResultError;

class NativeKeychain : public WindowsStandInTest {
protected:
    // For the synchronous handlers only. The tests of the Async handlers keep their own
    // RecordedAnswer, since that answer may come after the call has returned.
    EncodableValue run(void (*handler)(const EncodableValue&, Result), EncodableValue arguments)
    {
        RecordedAnswer answer;
        handler(arguments, answer.result());
        // Every keychain method answers before it returns.
        EXPECT_EQ(answer.count(), 1);
        return answer.value();
    }

    void putLegacy(const std::u16string& target, std::vector<std::uint8_t> blob)
    {
        std::lock_guard lock(windows().legacyCredentials.mutex);
        windows().legacyCredentials.credentials[target] = {
            winapi::CRED_TYPE_GENERIC, 0, winapi::CRED_PERSIST_LOCAL_MACHINE, std::move(blob)};
    }
    // Takes the full target name including the "LockWren:" prefix, unlike vaultEntry(), which
    // takes the bare key.
    bool hasLegacy(const std::u16string& target)
    {
        std::lock_guard lock(windows().legacyCredentials.mutex);
        return windows().legacyCredentials.credentials.contains(target);
    }
    // Looks into the vault directly, without a handler, so checking an entry cannot itself trigger
    // a migration. The result is empty when there is no such entry.
    std::optional<std::u16string> vaultEntry(const std::u16string& key,
                                             const std::u16string& resource = u"LockWren")
    {
        return windows().passwordVault.password(resource, key);
    }
};

TEST_F(NativeKeychain, LegacyItemIsMigratedIntoThePasswordVaultOnFirstRead)
{
    // The closing NUL belongs to the stored form and must not show up in the value that is read.
    putLegacy(u"LockWren:k1", {'a', 'b', 'c', 0});
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k1"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "abc"}}));
    EXPECT_EQ(vaultEntry(u"k1"), u"abc");
    // The legacy copy is gone, so the second read below can be answered only from the vault.
    EXPECT_FALSE(hasLegacy(u"LockWren:k1"));
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k1"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "abc"}}));
    EXPECT_EQ(windows().legacyCredentials.outstandingAllocations, 0);
}

TEST_F(NativeKeychain, FailedMigrationStillAnswersTheLegacyValueAndKeepsIt)
{
    putLegacy(u"LockWren:k1", {'a', 'b', 'c', 0, 'z'}); // the value ends at its first NUL
    // Makes the copy into the vault fail while the legacy read still works. The answer carries no
    // error, because the caller did get the value.
    windows().passwordVault.failAdd = HResultError(winapi::E_ACCESSDENIED, "Access is denied.\r\n");
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k1"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "abc"}}));
    // With nothing in the vault, this credential is the only copy left, and deleting it would lose
    // the value.
    EXPECT_TRUE(hasLegacy(u"LockWren:k1"));
    EXPECT_FALSE(vaultEntry(u"k1"));
}

TEST_F(NativeKeychain, MissingItemsAndStoreFailures)
{
    // A missing item counts as success with a null value. Callers tell it apart from a store
    // failure by "success", not by "itemValue".
    const auto absent = map({{"error", {}}, {"success", true}, {"itemValue", {}}});
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "none"}})), absent);
    // Deleting an item that does not exist is a success as well.
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "none"}})), map({{"error", {}}, {"success", true}}));
    // A legacy read error is not reported on Windows 10.
    windows().legacyCredentials.failRead = winapi::ERROR_ACCESS_DENIED;
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "none"}})), absent);

    // Unlike the legacy error above, a vault error on reading is reported. The line break that
    // ends the system message is cut off in the answer.
    windows().passwordVault.failRetrieve = HResultError(winapi::E_ACCESSDENIED, "Access is denied.\r\n");
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k"}})),
              map({{"error", "Access is denied."}, {"success", false}, {"itemValue", {}}}));
    // Here the vault itself cannot be created, which both the write and the delete have to report.
    // The write answers with a "status" word, the delete with a "success" flag.
    windows().passwordVault.failCreate = HResultError(winapi::E_FAIL, "Unspecified error\r\n");
    EXPECT_EQ(run(UpsertKeychainItem, map({{"itemKey", "k"}, {"itemValue", "v"}})),
              map({{"error", "Unspecified error"}, {"status", "error"}}));
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "k"}})),
              map({{"error", "Unspecified error"}, {"success", false}}));
}

TEST_F(NativeKeychain, UpsertReplacesAndDeleteRemovesBothForms)
{
    run(UpsertKeychainItem, map({{"itemKey", "k"}, {"itemValue", "one"}}));
    run(UpsertKeychainItem, map({{"itemKey", "k"}, {"itemValue", "two"}}));
    EXPECT_EQ(vaultEntry(u"k"), u"two");
    // A count of one shows that the second write replaced the first entry and did not add another.
    EXPECT_EQ(windows().passwordVault.countForResource(u"LockWren"), 1u);
    EXPECT_FALSE(hasLegacy(u"LockWren:k")); // writes on Windows 10 create no legacy credential

    // Puts an old copy beside the vault entry. If the delete left it behind, the next read would
    // find it and bring the deleted item back.
    putLegacy(u"LockWren:k", {'o', 'l', 'd', 0});
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "k"}})), map({{"error", {}}, {"success", true}}));
    EXPECT_FALSE(vaultEntry(u"k"));
    EXPECT_FALSE(hasLegacy(u"LockWren:k"));
}

TEST_F(NativeKeychain, BeforeWindows10OnlyTheCredentialManagerIsUsed)
{
    // 6.3 is the version number of Windows 8.1. It has to be set before the handlers run, as they
    // choose the store by version.
    setVersion(6, 3);
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", {}}}));
    EXPECT_EQ(run(UpsertKeychainItem, map({{"itemKey", "k"}, {"itemValue", "abc"}})),
              map({{"error", {}}, {"status", "ok"}}));
    {
        // The lock is held just for this block, because the record is a reference into the shared
        // map. hasLegacy() below takes the same mutex.
        std::lock_guard lock(windows().legacyCredentials.mutex);
        const auto& record = windows().legacyCredentials.credentials.at(u"LockWren:k");
        // "abc" is stored as its UTF-8 bytes followed by a NUL, the same form that putLegacy()
        // callers write by hand.
        EXPECT_EQ(record.blob, (std::vector<std::uint8_t>{0x61, 0x62, 0x63, 0x00}));
        EXPECT_EQ(record.persist, winapi::CRED_PERSIST_LOCAL_MACHINE);
        EXPECT_EQ(record.type, winapi::CRED_TYPE_GENERIC);
    }
    EXPECT_EQ(windows().passwordVault.countForResource(u"LockWren"), 0u);
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "k"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "abc"}}));
    // A non-ASCII key is found again by the delete.
    run(UpsertKeychainItem, map({{"itemKey", "clé"}, {"itemValue", "v"}}));
    // Write and delete must convert the UTF-8 key to UTF-16 in the same way. Otherwise the delete
    // would miss the credential and still answer success, which is why the store is checked as
    // well.
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "clé"}})), map({{"error", {}}, {"success", true}}));
    EXPECT_FALSE(hasLegacy(u"LockWren:clé"));

    // Each operation gets its own failure, and the numeric code appears in the answer:
    // ERROR_ACCESS_DENIED is 5 and ERROR_NO_SUCH_LOGON_SESSION is 1312.
    windows().legacyCredentials.failRead = winapi::ERROR_ACCESS_DENIED;
    windows().legacyCredentials.failWrite = winapi::ERROR_NO_SUCH_LOGON_SESSION;
    windows().legacyCredentials.failDelete = winapi::ERROR_ACCESS_DENIED;
    EXPECT_EQ(
        run(GetKeychainItem, map({{"itemKey", "k"}})),
        map({{"error", "get_keychain_item_error status was 5"}, {"success", false}, {"itemValue", {}}}));
    EXPECT_EQ(run(UpsertKeychainItem, map({{"itemKey", "k"}, {"itemValue", "v"}})),
              map({{"error", "write failed with error 1312"}, {"status", "error"}}));
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "k"}})),
              map({{"error", "delete_keychain_item_error status was 5"}, {"success", false}}));
    // A biometric write gives the same error text as the plain write.
    EXPECT_EQ(run(UpsertBiometricSecureItem, map({{"itemKey", "k"}, {"itemValue", "v"}})),
              map({{"error", "write failed with error 1312"}, {"status", "error"}}));
}

TEST_F(NativeKeychain, BiometricItemsAreKeychainEntriesThatThePlainReadFinds)
{
    // The plain entry comes first so that the biometric write has something to replace under the
    // same key.
    run(UpsertKeychainItem, map({{"itemKey", "APP_KEY"}, {"itemValue", "plain-copy"}}));
    EXPECT_EQ(run(UpsertBiometricSecureItem, map({{"itemKey", "APP_KEY"}, {"itemValue", "secret"}})),
              map({{"error", {}}, {"status", "ok"}}));
    EXPECT_EQ(vaultEntry(u"APP_KEY"), u"secret");
    EXPECT_EQ(windows().passwordVault.countForResource(u"LockWren"), 1u);
    // New biometric items go into the ordinary resource, so the separate one stays empty.
    EXPECT_EQ(windows().passwordVault.countForResource(u"LockWren.Biometric"), 0u);
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "APP_KEY"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "secret"}}));
    // Neither writing a biometric item nor reading it through the plain handler asks for consent.
    EXPECT_EQ(windows().consentVerifier.promptMessages().size(), 0u);
}

// Earlier builds kept biometric items in a resource of their own.
TEST_F(NativeKeychain, AnItemKeptApartByAnEarlierBuildIsStillReadAndDeleted)
{
    {
        std::lock_guard lock(windows().passwordVault.mutex);
        // The entry is written directly into the vault's map, keyed by resource and item key,
        // because the handlers' own writes go to the other resource.
        windows().passwordVault.entries[{u"LockWren.Biometric", u"APP_KEY"}] = u"earlier";
    }
    // Nothing is stored under the ordinary resource, so the read has to look in the separate one
    // too.
    EXPECT_EQ(run(GetKeychainItem, map({{"itemKey", "APP_KEY"}})),
              map({{"error", {}}, {"success", true}, {"itemValue", "earlier"}}));
    EXPECT_EQ(run(DeleteKeychainItem, map({{"itemKey", "APP_KEY"}})),
              map({{"error", {}}, {"success", true}}));
    EXPECT_EQ(vaultEntry(u"APP_KEY", u"LockWren.Biometric"), std::nullopt);
}

// ---- Windows Hello ----

struct ConsentCase {
    // One prompt outcome and the answer it must lead to.
    winapi::UserConsentVerificationResult consent;
    const char* status;
    // Null for outcomes that the status word already explains.
    EncodableValue error;
    // Whether the stored value may appear in the answer; otherwise "itemValue" must be null.
    bool releasesValue;
};

// Verified is the one row that releases the value. The last row uses a number that stands for an
// unexpected result, and it alone carries an error text.
const ConsentCase kConsentCases[] = {
    {winapi::UserConsentVerificationResult::Verified, "ok", {}, true},
    {winapi::UserConsentVerificationResult::Canceled, "user_cancelled", {}, false},
    {winapi::UserConsentVerificationResult::RetriesExhausted, "auth_failed", {}, false},
    {winapi::UserConsentVerificationResult::DeviceBusy, "device_busy", {}, false},
    {winapi::UserConsentVerificationResult::DeviceNotPresent, "device_not_present", {}, false},
    {winapi::UserConsentVerificationResult::NotConfiguredForUser, "not_enrolled", {}, false},
    {winapi::UserConsentVerificationResult::DisabledByPolicy, "disabled_by_policy", {}, false},
    {static_cast<winapi::UserConsentVerificationResult>(42), "unknown",
     "UserConsentVerifier returned a value that was not expected.", false},
};

// Reuses the keychain helpers and adds the apartment as a parameter, so each TEST_P below runs
// under both.
class WindowsHello : public NativeKeychain, public ::testing::WithParamInterface<winapi::Apartment> {
protected:
    void SetUp() override
    {
        NativeKeychain::SetUp();
        // Set before the test body runs, so it is in force when a handler starts its request.
        windows().platformApartment = GetParam();
    }
    // The answer came in the apartment of the platform thread.
    void expectApartment(const RecordedAnswer& answer)
    {
        // In the single-threaded case the answer must come back on the Qt application's thread. In
        // the multithreaded case the test insists on a different one.
        if (GetParam() == winapi::Apartment::SingleThreaded)
            EXPECT_EQ(answer.thread(), QCoreApplication::instance()->thread());
        else
            EXPECT_NE(answer.thread(), QCoreApplication::instance()->thread());
    }
};

TEST_P(WindowsHello, PromptOutcomesMapToStatusWords)
{
    // The item must exist first, because a missing one is answered without a prompt and there
    // would be nothing to complete.
    run(UpsertBiometricSecureItem, map({{"itemKey", "vault1.PASSWORD"}, {"itemValue", "s3cret"}}));
    for (const auto& c : kConsentCases) {
        SCOPED_TRACE(c.status);
        RecordedAnswer answer;
        GetBiometricSecureItemAsync(
            map({{"itemKey", "vault1.PASSWORD"}, {"biometricPrompt", "Unlock vault"}}), answer.result());
        EXPECT_FALSE(answer.answered()); // answered later, from the prompt's continuation
        // Settles the request that the call above left open. If none is pending the test stops
        // here instead of waiting for an answer that cannot come.
        ASSERT_TRUE(windows().consentVerifier.completeVerification(c.consent));
        ASSERT_TRUE(answer.waitForAnswer());
        EXPECT_EQ(answer.count(), 1);
        expectApartment(answer);
        // The value was stored before every prompt, so a null "itemValue" shows that the handler
        // withheld it and not that it was missing.
        EXPECT_EQ(answer.value(),
                  map({{"status", c.status},
                       {"error", c.error},
                       {"itemValue", c.releasesValue ? EncodableValue("s3cret") : EncodableValue()}}));
    }
    EXPECT_EQ(windows().consentVerifier.promptMessages().back(), u"Unlock vault");
}

TEST_P(WindowsHello, PromptFailuresAnswerError)
{
    run(UpsertBiometricSecureItem, map({{"itemKey", "k"}, {"itemValue", "v"}}));
    // Two requests are open at the same time. The checks below rely on their being settled in the
    // order they were made: the failure goes to the first, the cancellation to the second.
    RecordedAnswer failed, cancelled;
    GetBiometricSecureItemAsync(map({{"itemKey", "k"}}), failed.result());
    GetBiometricSecureItemAsync(map({{"itemKey", "k"}}), cancelled.result());
    // An empty prompt is shown as an empty message.
    EXPECT_EQ(windows().consentVerifier.promptMessages(), (std::vector<std::u16string>{u"", u""}));
    windows().consentVerifier.failVerification(HResultError(winapi::E_FAIL, "Unspecified error\r\n"));
    windows().consentVerifier.cancelVerification();
    ASSERT_TRUE(failed.waitForAnswer());
    ASSERT_TRUE(cancelled.waitForAnswer());
    EXPECT_EQ(failed.value(), map({{"status", "error"}, {"error", "Unspecified error"}, {"itemValue", {}}}));
    // For a cancelled operation only the status word is fixed; the error text is left open.
    EXPECT_EQ(textAt(cancelled.value(), "status"), "error");

    // This failure comes when the prompt is requested, not from its continuation. The handler
    // therefore answers before returning, and the count is checked without waiting.
    windows().consentVerifier.setFailRequestStart(HResultError(winapi::E_FAIL, "Unspecified error"));
    RecordedAnswer notStarted;
    GetBiometricSecureItemAsync(map({{"itemKey", "k"}}), notStarted.result());
    EXPECT_EQ(notStarted.count(), 1);
    EXPECT_EQ(notStarted.value(),
              map({{"status", "error"}, {"error", "Unspecified error"}, {"itemValue", {}}}));
}

TEST_P(WindowsHello, MissingItemIsAnsweredAtOnceWithoutPrompt)
{
    // The item is looked up before the user is asked, so nobody has to confirm a prompt just to
    // learn that nothing is stored.
    RecordedAnswer answer;
    GetBiometricSecureItemAsync(map({{"itemKey", "absent"}, {"biometricPrompt", "p"}}), answer.result());
    EXPECT_EQ(answer.count(), 1);
    EXPECT_EQ(answer.value(), map({{"status", "ok"}, {"error", {}}, {"itemValue", {}}}));
    EXPECT_TRUE(windows().consentVerifier.promptMessages().empty());
}

TEST_P(WindowsHello, ItemsKeptApartByEarlierBuildsAreReleasedBehindThePrompt)
{
    {
        std::lock_guard lock(windows().passwordVault.mutex);
        // Only the separate resource holds the item, so the handler has to find it there before it
        // can prompt. The block ends the lock before the handler is called.
        windows().passwordVault.entries[{u"LockWren.Biometric", u"APP_KEY"}] = u"old";
    }
    RecordedAnswer answer;
    GetBiometricSecureItemAsync(map({{"itemKey", "APP_KEY"}}), answer.result());
    ASSERT_TRUE(
        windows().consentVerifier.completeVerification(winapi::UserConsentVerificationResult::Verified));
    ASSERT_TRUE(answer.waitForAnswer());
    EXPECT_EQ(textAt(answer.value(), "itemValue"), "old");
}

TEST_P(WindowsHello, Availability)
{
    using A = winapi::UserConsentVerifierAvailability;
    // A busy device still counts as enrolled here, although a busy prompt has a status word of its
    // own. The last row is a number without a named value and falls back to "not_available".
    const std::pair<A, const char*> cases[] = {
        {A::Available, "available_and_enrolled"},
        {A::DeviceBusy, "available_and_enrolled"},
        {A::NotConfiguredForUser, "available_but_not_enrolled"},
        {A::DisabledByPolicy, "disabled_by_policy"},
        {A::DeviceNotPresent, "not_available"},
        {static_cast<A>(9), "not_available"},
    };
    for (const auto& [availability, word] : cases) {
        SCOPED_TRACE(word);
        RecordedAnswer answer;
        GetBiometryAvailabilityAsync(answer.result());
        EXPECT_FALSE(answer.answered());
        ASSERT_TRUE(windows().consentVerifier.completeAvailability(availability));
        ASSERT_TRUE(answer.waitForAnswer());
        expectApartment(answer);
        EXPECT_EQ(answer.value(), EncodableValue(word));
    }
    RecordedAnswer failed;
    GetBiometryAvailabilityAsync(failed.result());
    // A failed check is answered with the same word as a missing device, without an error text.
    windows().consentVerifier.failAvailability(HResultError(winapi::E_FAIL, "Unspecified error"));
    ASSERT_TRUE(failed.waitForAnswer());
    EXPECT_EQ(failed.value(), EncodableValue("not_available"));

    // Before Windows 10: at once, without asking Windows Hello.
    setVersion(6, 3);
    // The count is read straight after the call, and the pending count of zero below shows that no
    // request was left open.
    RecordedAnswer old;
    GetBiometryAvailabilityAsync(old.result());
    EXPECT_EQ(old.count(), 1);
    EXPECT_EQ(old.value(), EncodableValue("unimplemented_prior_to_windows10"));
    EXPECT_EQ(windows().consentVerifier.pendingAvailabilityChecks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Apartments, WindowsHello,
                         ::testing::Values(winapi::Apartment::SingleThreaded,
                                           winapi::Apartment::MultiThreaded),
                         [](const auto& testInfo) {
                             // Test names may contain only letters, digits and underscores, and
                             // must differ from each other, so each apartment is spelled out.
                             return testInfo.param == winapi::Apartment::SingleThreaded
                                        ? std::string("SingleThreaded")
                                        : std::string("MultiThreaded");
                         });

} // namespace
} // namespace lockwren::testing
