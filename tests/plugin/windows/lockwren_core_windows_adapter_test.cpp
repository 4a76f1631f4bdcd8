/*
 * Drives the adapter through the channel into the loaded plugin library, whose native side works
 * on simulated Windows services, with a temporary folder as the local application data folder. The
 * tests prepare files, vault entries and the user's consent, call the adapter and then check
 * results, files and the number of prompts. An adapter settles on its files folder once and keeps
 * it, so the executable path and the Store files must be in place before its first call that needs
 * the folder. The library and its messenger are shared by the whole program, while the folder and
 * the adapter are new for each test.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "core/cryptography/v1/format_v1.h"
#include "core/utils/base64.h"
#include "plugin/adapters/lockwren_core_windows.h"
#include "plugin/core_platform_interface/method_channel_answers.h"
#include "tests/plugin/windows/loaded_plugin.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using adapters::LockwrenCoreWindows;
using winapi::UserConsentVerificationResult;

// An executable path as a Store installation has it. The matching data folder in store() takes the
// name before the first underscore and the part after the last one, leaving out version and
// architecture: morrowGate.LockWren_8xw2tq1m9c4pe.
constexpr const char* kStoreExe =
    "C:\\Program Files\\WindowsApps\\morrowGate.LockWren_6.0.0.0_x64__8xw2tq1m9c4pe\\lockwren.exe";

class WindowsAdapter : public WindowsStandInTest {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can use the folder,
    // the library and the adapter without checking them. Consent is granted by default; a test
    // that needs a refusal sets it itself. The adapter comes last because it uses the folder and
    // the library's messenger.
    void SetUp() override
    {
        WindowsStandInTest::SetUp();
        ASSERT_TRUE(root.isValid());
        ASSERT_NE(loadedPlugin().handle, nullptr);
        windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Verified);
        adapter = makeAdapter();
    }

    // Null selects the messenger on which the library is registered; another messenger gives an
    // adapter with no native side behind it. Each call returns an adapter that has not yet settled
    // on a folder, which is how the tests imitate a new start.
    std::unique_ptr<LockwrenCoreWindows> makeAdapter(channel::BinaryMessenger* messenger = nullptr)
    {
        const auto path = root.path().toStdString();
        return std::make_unique<LockwrenCoreWindows>(messenger ? *messenger : loadedPlugin().messenger,
                                                     [path]() -> std::optional<std::string> { return path; });
    }

    // With an empty name this is the folder itself without a slash at its end, the form in which
    // getFilesDir returns it.
    QString standalone(const QString& name = {}) const
    {
        return QDir(root.path() + "/LockWren").filePath(name);
    }
    QString store(const QString& name = {}) const
    {
        return QDir(root.path() + "/Packages/morrowGate.LockWren_8xw2tq1m9c4pe/LocalState").filePath(name);
    }
    // Creates missing parent folders and replaces earlier content, so writing "" leaves an empty
    // file. Writing below standalone() also creates that folder, after which an adapter no longer
    // takes over the Store files. The file is closed on return, so its content is complete before
    // the adapter reads it.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A missing file reads as empty. Tests that must tell the two apart ask QFile::exists.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<std::u16string> appKey(const std::u16string& resource = u"LockWren")
    {
        return windows().passwordVault.password(resource, u"LOCKWREN_BIOMETRIC_APP_KEY");
    }
    // Counts the prompts since the start of the test, so checks for zero have to come before the
    // first read that asks the user.
    std::size_t prompts() { return windows().consentVerifier.promptMessages().size(); }

    // Reads an item of the current version, which the final false selects. Previous-version items
    // are read by calling the adapter directly with true.
    BiometryGetResult readItem(const std::string& key)
    {
        return runTask(adapter->getBiometricSecureItem(key, "Unlock", "Cancel", "prod", false));
    }

    // Declared before the adapter and so destroyed after it: the folder outlives the object that
    // works in it.
    QTemporaryDir root;
    std::unique_ptr<LockwrenCoreWindows> adapter;
};

TEST_F(WindowsAdapter, BiometricWritesCreateTheApplicationKeyOnceAndProtectedFiles)
{
    // Writes never prompt: one the user would cancel still stores.
    windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Canceled);
    // The first write finds no application key, creates one in the vault and seals the item with
    // it.
    EXPECT_EQ(runTask(adapter->upsertBiometricSecureItem("vault1.PASSWORD", "master pw", "prod")),
              (BiometryUpsertResult{BiometryUpsertStatus::ok, std::nullopt}));
    const auto key = appKey();
    ASSERT_TRUE(key);
    // The key is 64 bytes in base64: 22 groups of 4 characters, the last one padded, make 88.
    EXPECT_EQ(key->size(), 88u);
    // The application key is a plain keychain entry.
    EXPECT_EQ(runTask(adapter->channel().invokeMethod("getKeychainItem",
                                                      map({{"itemKey", "LOCKWREN_BIOMETRIC_APP_KEY"}}))),
              map({{"error", {}}, {"success", true}, {"itemValue", winapi::utf16ToUtf8(*key)}}));
    const auto file = readFile(standalone("KEYCHAIN_PROTECTED_vault1.PASSWORD.txt"));
    EXPECT_TRUE(file.startsWith("formatK001-"));
    EXPECT_FALSE(file.endsWith('\n'));
    // Decrypting the file outside the adapter with the key from the vault proves that this key
    // sealed it, and not one the adapter merely holds in memory.
    EXPECT_EQ(v1::decryptStringWithKey(file.toStdString(), winapi::utf16ToUtf8(*key)).value(), "master pw");

    EXPECT_EQ(runTask(adapter->upsertBiometricSecureItem("vault2.PASSWORD", "other", "prod")).status,
              BiometryUpsertStatus::ok);
    // The second write must reuse the key. A new one would make vault1 unreadable, which the reads
    // at the end would also show.
    EXPECT_EQ(appKey(), key);
    EXPECT_EQ(prompts(), 0u);

    // Reads do ask the user, so consent has to be granted before them; under the refusal set above
    // they would end as cancelled.
    windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Verified);
    EXPECT_EQ(readItem("vault1.PASSWORD"),
              (BiometryGetResult{BiometryGetStatus::ok, std::nullopt, "master pw"}));
    EXPECT_EQ(readItem("vault2.PASSWORD").itemValue, "other");
}

// Earlier builds kept the application key in a resource of its own: a write finds it there and
// keeps it, so the items it protects still open.
TEST_F(WindowsAdapter, AnApplicationKeyOfAnEarlierBuildIsReusedByTheNextWrite)
{
    // Same form as a generated key: 64 bytes in base64. The first item is sealed with it by hand,
    // as if an earlier build had written it.
    const auto earlier = base64Encode(PlatformBytes(64, 7));
    const auto sealed = v1::encryptToStringWithKey("first", earlier);
    writeFile(standalone("KEYCHAIN_PROTECTED_vault1.PASSWORD.txt"), QByteArray::fromStdString(sealed));
    {
        // The vault's entries are guarded by its mutex. The inner block releases it before the
        // write below makes the plugin use the vault.
        std::lock_guard lock(windows().passwordVault.mutex);
        windows().passwordVault.entries[{u"LockWren.Biometric", u"LOCKWREN_BIOMETRIC_APP_KEY"}] =
            winapi::utf8ToUtf16(earlier);
    }
    windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Canceled);
    EXPECT_EQ(runTask(adapter->upsertBiometricSecureItem("vault2.PASSWORD", "second", "prod")).status,
              BiometryUpsertStatus::ok);
    EXPECT_EQ(prompts(), 0u);
    // The key stays where it was found, and none is added under the current resource. Two keys
    // side by side would leave it open which of them seals an item.
    EXPECT_EQ(appKey(u"LockWren.Biometric"), winapi::utf8ToUtf16(earlier));
    EXPECT_EQ(appKey(), std::nullopt);

    windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Verified);
    // Both items open, the old one and the one written now, so they were sealed with the same key.
    EXPECT_EQ(readItem("vault1.PASSWORD").itemValue, "first");
    EXPECT_EQ(readItem("vault2.PASSWORD").itemValue, "second");
}

TEST_F(WindowsAdapter, CurrentItemReadsWithoutAValueOrWithWrapperErrors)
{
    // Missing or empty protected file: no value and no prompt.
    EXPECT_EQ(readItem("vault4.PASSWORD"),
              (BiometryGetResult{BiometryGetStatus::ok, std::nullopt, std::nullopt}));
    writeFile(standalone("KEYCHAIN_PROTECTED_vault4.PASSWORD.txt"), "");
    EXPECT_EQ(readItem("vault4.PASSWORD"),
              (BiometryGetResult{BiometryGetStatus::ok, std::nullopt, std::nullopt}));
    // Covers both reads above: with nothing to decrypt, the user is not asked.
    EXPECT_EQ(prompts(), 0u);

    // A protected file without an application key.
    writeFile(standalone("KEYCHAIN_PROTECTED_vault4.PASSWORD.txt"), "formatK001-whatever");
    // This must come before the first write of the test, which would create a key. The content is
    // no valid ciphertext either, yet the error names the missing key, so the key is looked up
    // before anything is decrypted.
    EXPECT_EQ(readItem("vault4.PASSWORD"),
              (BiometryGetResult{
                  BiometryGetStatus::otherError,
                  "WINDOWS KEYCHAIN WRAPPER ERROR: BiometricAppKey was null while protected value was not!",
                  std::nullopt}));

    // A protected file that does not decrypt under the key.
    ASSERT_EQ(runTask(adapter->upsertBiometricSecureItem("vault5.PASSWORD", "pw", "prod")).status,
              BiometryUpsertStatus::ok);
    // Replaces the file with a well-formed ciphertext made under a different key, 64 bytes of 1.
    // The failure is therefore one of authentication and not of format.
    writeFile(standalone("KEYCHAIN_PROTECTED_vault5.PASSWORD.txt"),
              QByteArray::fromStdString(
                  v1::encryptToStringWithKey("pw", base64Encode(std::vector<std::uint8_t>(64, 1)))));
    EXPECT_EQ(readItem("vault5.PASSWORD"),
              (BiometryGetResult{
                  BiometryGetStatus::otherError,
                  "WINDOWS KEYCHAIN WRAPPER ERROR: the protected value could not be authenticated or "
                  "decrypted. This is very unexpected.",
                  std::nullopt}));

    // The user cancels: the answer is handed on and the file stays.
    const auto before = readFile(standalone("KEYCHAIN_PROTECTED_vault5.PASSWORD.txt"));
    windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Canceled);
    // The file still does not decrypt under the key, so the cancelled status shows that the user's
    // answer is handled before decryption is tried. Otherwise this would be otherError again.
    EXPECT_EQ(readItem("vault5.PASSWORD").status, BiometryGetStatus::cancelledByUser);
    EXPECT_EQ(readFile(standalone("KEYCHAIN_PROTECTED_vault5.PASSWORD.txt")), before);
}

TEST_F(WindowsAdapter, PreviousVersionItemsAndDeletions)
{
    // The final true selects a previous-version item. One that does not exist is a success without
    // a value, not an error.
    EXPECT_EQ(runTask(adapter->getKeychainItem("user7.keySalt", "prod", true)),
              (KeychainGetResult{std::nullopt, true, std::nullopt}));
    // Previous-version keychain items lie in files named "keychain_" plus the key, without an
    // extension. Their content is returned as it stands: the base64 text is not decoded.
    writeFile(standalone("keychain_user7.keySalt"), "c2FsdA==");
    EXPECT_EQ(runTask(adapter->getKeychainItem("user7.keySalt", "prod", true)),
              (KeychainGetResult{std::nullopt, true, "c2FsdA=="}));

    // The content "x" cannot be decrypted, which does not matter: deleting needs neither the key
    // nor the user's consent.
    writeFile(standalone("KEYCHAIN_PROTECTED_user7.PASSWORD.txt"), "x");
    writeFile(standalone("KEYCHAIN_PROTECTED_vault7.PASSWORD.txt"), "x");
    EXPECT_EQ(runTask(adapter->deleteKeychainItem("user7.keySalt", "prod", true)),
              (KeychainDeleteResult{std::nullopt, true}));
    EXPECT_FALSE(QFile::exists(standalone("keychain_user7.keySalt")));
    // With the same flag as the deletion before, a ".PASSWORD" key reaches the protected file
    // while ".keySalt" reached the "keychain_" file.
    EXPECT_TRUE(runTask(adapter->deleteKeychainItem("user7.PASSWORD", "prod", true)).success);
    EXPECT_FALSE(QFile::exists(standalone("KEYCHAIN_PROTECTED_user7.PASSWORD.txt")));
    EXPECT_TRUE(runTask(adapter->deleteKeychainItem("vault7.PASSWORD", "prod", false)).success);
    EXPECT_FALSE(QFile::exists(standalone("KEYCHAIN_PROTECTED_vault7.PASSWORD.txt")));

    // Deleting a second time is reported as a failure with a text, unlike reading an absent item,
    // which succeeds without a value.
    const auto absent = runTask(adapter->deleteKeychainItem("vault7.PASSWORD", "prod", false));
    EXPECT_FALSE(absent.success);
    EXPECT_TRUE(absent.error && !absent.error->empty());
}

TEST_F(WindowsAdapter, ItemKeysThatCannotNameAFileAreRefused)
{
    // Lies one level above the adapter's folder, where a key with a parent step could lead. The
    // last check confirms that no call removed it.
    writeFile(root.path() + "/secret.txt", "outside");
    // The keys hold a forward or a backward slash, a parent step or nothing at all. The refusal
    // shows differently per operation: writing, deleting and the biometric read report an error,
    // while the keychain read answers as for an item that does not exist.
    for (const std::string key : {"../secret", "a/b", "..", "", "vault\\1"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(runTask(adapter->upsertBiometricSecureItem(key, "v", "prod")).status,
                  BiometryUpsertStatus::error);
        EXPECT_EQ(runTask(adapter->getKeychainItem(key, "prod", true)),
                  (KeychainGetResult{std::nullopt, true, std::nullopt}));
        EXPECT_FALSE(runTask(adapter->deleteKeychainItem(key, "prod", true)).success);
        EXPECT_EQ(readItem(key).status, BiometryGetStatus::otherError);
    }
    EXPECT_TRUE(QFile::exists(root.path() + "/secret.txt"));
}

TEST_F(WindowsAdapter, StandaloneStartTakesTheStoreFilesOnce)
{
    // The Store files must exist before the first getFilesDir, and the standalone folder must not,
    // because the takeover happens only when that folder is first created.
    writeFile(store("v6-settings.json"), "{}");
    writeFile(store("vault0.file"), "data");
    QDir().mkpath(store("sub"));
    const auto directory = runTask(adapter->getFilesDir("prod"));
    EXPECT_EQ(directory, standalone().toStdString());
    EXPECT_EQ(readFile(standalone("vault0.file")), "data");
    EXPECT_TRUE(QFile::exists(standalone("v6-settings.json")));
    // Only the files directly in the Store folder are copied; its subfolders are not.
    EXPECT_FALSE(QFileInfo::exists(standalone("sub")));

    // A later start finds its folder and copies nothing more.
    writeFile(store("late.file"), "late");
    // A new adapter is needed here, since the first one would answer with the folder it remembers
    // and not look again.
    auto later = makeAdapter();
    EXPECT_EQ(runTask(later->getFilesDir("prod")), directory);
    EXPECT_FALSE(QFile::exists(standalone("late.file")));
    // The first folder found is kept whatever the flavor, for every later call.
    EXPECT_EQ(runTask(later->getFilesDir("dev")), directory);
    EXPECT_EQ(runTask(later->getFilesDir("dev")), directory);
    // filesDirectoryFor on a fresh adapter shows what "dev" gives when no folder was kept before:
    // a subfolder of the standalone folder, not the folder itself.
    EXPECT_EQ(runTask(makeAdapter()->filesDirectoryFor("dev")), QDir(standalone("dev")).path().toStdString());
}

TEST_F(WindowsAdapter, StoreInstallationsUseTheStoreFolder)
{
    {
        // The path is changed under the lock of the system state and before the adapter's first
        // call. Later the adapter would keep the folder it had already found.
        std::lock_guard lock(windows().system.mutex);
        windows().system.executablePath = kStoreExe;
    }
    EXPECT_EQ(runTask(adapter->getFilesDir("prod")), store().toStdString());
    EXPECT_TRUE(QFileInfo(store()).isDir());
    // A Store installation must not create the standalone folder, because a later standalone start
    // would take it for its own and skip the takeover.
    EXPECT_FALSE(QFileInfo::exists(standalone()));

    // No answer to the Store test (no native side): the Store folder too.
    channel::BinaryMessenger silent;
    EXPECT_EQ(runTask(makeAdapter(&silent)->getFilesDir("prod")), store().toStdString());
    // No local application data folder: the call fails and nothing is kept.
    LockwrenCoreWindows none(loadedPlugin().messenger, [] { return std::optional<std::string>(); });
    EXPECT_THROW(runTask(none.getFilesDir("prod")), std::runtime_error);
}

// A password derivation takes tens of milliseconds: the platform thread, which runs the window,
// keeps serving while it runs (a timer of a millisecond keeps firing), and the answer is the same.
TEST_F(WindowsAdapter, PasswordDerivationsLeaveThePlatformThreadServing)
{
    int ticks = 0;
    // The timer belongs to this thread and fires only while the thread's event loop runs. Its
    // ticks therefore measure how far runTask keeps the loop going while the work is done
    // elsewhere.
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    // Resets the counter, runs one operation and returns its result with the ticks counted
    // meanwhile. The count is copied into the pair, so later ticks don't change it.
    const auto counted = [&ticks](auto&& run) {
        ticks = 0;
        auto value = run();
        return std::pair(std::move(value), ticks);
    };
    const std::string salt = base64Encode(PlatformBytes(32, 3)),
                      challenge = base64Encode(PlatformBytes(16, 4));
    const auto [response, whileResponding] =
        counted([&] { return runTask(adapter->computePasswordChallengeResponse("pw", challenge, salt)); });
    EXPECT_EQ(response, v1::computePasswordChallengeResponse("pw", challenge, salt));
    // A derivation on the platform thread would hold up the loop and give hardly a tick. The bound
    // is far below one tick per millisecond because timers are not that exact on a busy machine.
    EXPECT_GE(whileResponding, 3);

    const auto [bits, whileDeriving] = counted([&] {
        // The last argument is the length of the result in bytes.
        return runTask(adapter->deriveBitsFromPassword("pw", {1, 2, 3}, 100000, 64));
    });
    EXPECT_EQ(bits.size(), 64u);
    EXPECT_GE(whileDeriving, 3);

    const auto sealed = v1::encryptToStringWithPassword("text", "pw");
    // A wrong password is recognized only after the key has been derived from it, so this call
    // takes as long as a successful one. It ends as an unsuccessful result without a text, not as
    // an exception.
    const auto [opened, whileOpening] =
        counted([&] { return runTask(adapter->decryptStringWithPassword(sealed, "wrong")); });
    EXPECT_EQ(opened, DecryptionResult(false, std::nullopt));
    EXPECT_GE(whileOpening, 3);
}

TEST_F(WindowsAdapter, NativeOperationsThroughTheChannel)
{
    const PlatformBytes key(64, 5);
    const auto encrypted = runTask(adapter->encryptToStringWithKey("hello", key));
    EXPECT_EQ(runTask(adapter->decryptStringWithKey(encrypted, key)), DecryptionResult(true, "hello"));
    auto tampered = encrypted;
    // Changes one character behind the prefix: "formatK001-" is 11 characters long, so index 15
    // lies in the encoded part. An A becomes B and anything else becomes A, so the text does
    // change and remains valid base64.
    tampered[15] = tampered[15] == 'A' ? 'B' : 'A';
    EXPECT_EQ(runTask(adapter->decryptStringWithKey(tampered, key)), DecryptionResult(false, std::nullopt));
    // An empty text is refused by the native side, and its error entry reaches the caller as an
    // exception.
    EXPECT_THROW(runTask(adapter->encryptToStringWithKey("", key)), PlatformOperationError);
    const auto password = v1::encryptToStringWithPassword("text", "pw");
    EXPECT_EQ(runTask(adapter->decryptStringWithPassword(password, "pw")), DecryptionResult(true, "text"));
    EXPECT_EQ(runTask(adapter->deriveBitsFromPassword("pw", {1, 2, 3}, 2, 32)).size(), 32u);

    EXPECT_EQ(runTask(adapter->getDeviceType()), "Windows.Desktop");
    // The adapter shortens the version to three parts: from 10.0.19045.3803 the last part is
    // dropped. A version with only two parts, as set below, can't be shortened this way and
    // throws.
    EXPECT_EQ(runTask(adapter->getDeviceOSVersion()), "WINDOWS 10.0.19045");
    {
        std::lock_guard lock(windows().system.mutex);
        windows().system.osVersionFull = u"10.0";
    }
    EXPECT_THROW(runTask(adapter->getDeviceOSVersion()), std::exception);
    // With no automatic configuration found, proxyConfig is an empty text and not unset, while the
    // host and port fields stay unset.
    EXPECT_EQ(runTask(adapter->getSystemProxyConfig()), (ProxyConfig{.proxyConfig = ""}));

    windows().consentVerifier.setAutomaticAvailability(
        winapi::UserConsentVerifierAvailability::NotConfiguredForUser);
    EXPECT_EQ(runTask(adapter->getBiometryAvailability()),
              BiometryAvailabilityStatus::availableButNotEnrolled);

    // A previous-version biometric item is read from the credential store behind the prompt.
    runTask(adapter->channel().invokeMethod("upsertKeychainItem",
                                            map({{"itemKey", "user1.PASSWORD"}, {"itemValue", "v5"}})));
    // The final true leads to the credential store and not to a protected file. The value is
    // stored there as it is, so no application key is involved; consent is still granted from
    // SetUp.
    EXPECT_EQ(runTask(adapter->getBiometricSecureItem("user1.PASSWORD", "p", "c", "prod", true)),
              (BiometryGetResult{BiometryGetStatus::ok, std::nullopt, "v5"}));

    // Zero seconds means no expiry, so the text is still there for the check and no timer is left
    // running.
    runTask(adapter->copySensitiveDataToClipboard("copied", 0));
    EXPECT_EQ(clipboard->text(), u"copied");
    EXPECT_TRUE(runTask(adapter->activateApp()));
    // Questions about Android autofill are answered with false on Windows and don't throw, so
    // shared code can ask them on either platform.
    EXPECT_FALSE(runTask(adapter->isAndroidAutofillServiceSupported()));
    EXPECT_FALSE(runTask(adapter->stopBeingTheDefaultAndroidAutofillService()));
    // The settings page is a phone service: not provided here, and not asked of the native side.
    EXPECT_THROW(runTask(adapter->openAppSettings()), UnimplementedError);
}

} // namespace
} // namespace lockwren::testing
