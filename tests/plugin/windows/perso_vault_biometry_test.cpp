#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/utils/base64.h"
#include "platform/runtime/service_locator.h"
#include "plugin/adapters/lockwren_core_windows.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/plugin/windows/loaded_plugin.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lockwren::testing {
namespace {

using adapters::LockwrenCoreWindows;
using winapi::UserConsentVerificationResult;

// Hands the listener it receives to a variable of the test. The pointer is not owned, so that
// variable must outlive the object that calls listen().
class ScriptedConnectivity : public ConnectivitySource {
public:
    explicit ScriptedConnectivity(Listener* hook) : hook_(hook) {}
    void listen(Listener listener) override { *hook_ = std::move(listener); }

private:
    Listener* hook_;
};

// Turns a run into text a table can hold: "ok", the kind name of a core exception, or what() of
// another std::exception. Other thrown types pass through.
template <typename F> std::string outcomeOf(F&& run)
{
    try {
        run();
        return "ok";
    } catch (const LockWrenCoreException& e) {
        return e.kindName();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Personal vaults unlocked by biometry through the Windows adapter, its native plugin and the
// Windows stand-in (Windows Hello answers as each test sets it).
class PersoVaultBiometryOverWindows : public WindowsStandInTest {
protected:
    void SetUp() override
    {
        WindowsStandInTest::SetUp();
        ASSERT_TRUE(root.isValid());
        ASSERT_NE(loadedPlugin().handle, nullptr);
        windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Verified);
        const auto path = root.path().toStdString();
        adapter = std::make_shared<LockwrenCoreWindows>(
            loadedPlugin().messenger, [path]() -> std::optional<std::string> { return path; });
        LockwrenCorePlatform::setInstance(adapter);
        writeVault(1, "Right-1");
    }

    // Persists a vault with fixed content and then makes the device forget it, so that tests do
    // not go on with the object filled here. The local reference must not be used after that last
    // call.
    void writeVault(int index, const std::string& password)
    {
        auto& vault = device.persoVault(index);
        vault.setRawContent(newVaultContent("sync", "code", base64Encode(std::string(32, 's')),
                                            base64Encode(std::string(32, 'k')), std::nullopt));
        vault.setMasterPassword(password);
        runTask(vault.persist());
        device.forgetPersoVault(index);
    }

    std::string unlockByBiometry(int index = 1)
    {
        return outcomeOf(
            [&] { runTask(authenticateWithBiometry(device.persoVault(index), "Unlock vault", "Cancel")); });
    }
    bool biometrySetUp(int index = 1) { return runTask(isBiometrySetup(device.persoVault(index))); }
    // Reads the stored password, or nullopt when there is no item. Reading asks for consent, so
    // Hello is first switched to Verified, and it stays that way for whatever the test does next.
    std::optional<std::string> item(const std::string& key = "vault1.PASSWORD")
    {
        windows().consentVerifier.setAutomaticVerification(UserConsentVerificationResult::Verified);
        return runTask(adapter->getBiometricSecureItem(key, "Read", "Cancel", "prod", false)).itemValue;
    }
    // Unlocks with the password before setting biometry up and leaves the vault locked. It works
    // only while the vault's password is still "Right-1".
    void setUpBiometry()
    {
        auto& vault = device.persoVault(1);
        runTask(authWithPassword(vault, "Right-1"));
        runTask(setupAuthenticationWithBiometrics(vault));
        runTask(vault.lock());
    }

    // Declared first, so it is constructed before SetUp installs the adapter and destroyed after
    // the device, the adapter and the folder.
    PlatformInstanceGuard guard;
    QTemporaryDir root;
    std::shared_ptr<LockwrenCoreWindows> adapter;
    TestDevice device;
};

TEST_F(PersoVaultBiometryOverWindows, UnlockTable)
{
    EXPECT_EQ(unlockByBiometry(), "BiometryNotUsedException");
    setUpBiometry();
    EXPECT_TRUE(biometrySetUp());
    EXPECT_EQ(item(), "Right-1");

    struct Case {
        UserConsentVerificationResult consent;
        const char* outcome;
        // Whether biometry still counts as set up after the attempt. Where it does not, the stored
        // item must be gone too.
        bool setupKept;
    };
    const Case cases[] = {
        {UserConsentVerificationResult::Verified, "ok", true},
        {UserConsentVerificationResult::Canceled, "BiometricCancelledByUserException", true},
        {UserConsentVerificationResult::RetriesExhausted, "BiometricFailedAuthException", true},
        {UserConsentVerificationResult::DeviceBusy, "BiometricDeviseBusyException", true},
        {UserConsentVerificationResult::DeviceNotPresent, "BiometricMissingDeviceException", true},
        {UserConsentVerificationResult::NotConfiguredForUser, "BiometricNotEnrolledException", false},
        {UserConsentVerificationResult::DisabledByPolicy, "BiometricDisabledByPolicyException", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // The NotConfiguredForUser row removes the setup, so the DisabledByPolicy row after it has
        // to create it again. The earlier rows reuse the one made before the loop.
        if (!biometrySetUp()) setUpBiometry();
        windows().consentVerifier.setAutomaticVerification(c.consent);
        EXPECT_EQ(unlockByBiometry(), c.outcome);
        auto& vault = device.persoVault(1);
        EXPECT_EQ(vault.value().isUnlocked(), std::string(c.outcome) == "ok");
        EXPECT_EQ(biometrySetUp(), c.setupKept);
        if (!c.setupKept) {
            EXPECT_EQ(item(), std::nullopt);
        }
        // The Verified row leaves the vault unlocked; without this lock the next row would not
        // start from a locked vault.
        runTask(vault.lock());
    }
}

// Storing the item shows no Windows Hello prompt, so whatever Hello would answer, a password change
// and a password unlock after an outdated item both go through and store the password.
TEST_F(PersoVaultBiometryOverWindows, PasswordChangesAndUnlocksRefreshTheItemWithoutAPrompt)
{
    setUpBiometry();
    auto& vault = device.persoVault(1);
    std::string password = "Right-1";
    // Counts the prompts shown so far. Comparing the count before and after a step shows whether
    // that step prompted.
    const auto prompts = [this] { return windows().consentVerifier.promptMessages().size(); };
    for (const auto consent :
         {UserConsentVerificationResult::Verified, UserConsentVerificationResult::Canceled,
          UserConsentVerificationResult::DeviceBusy, UserConsentVerificationResult::DeviceNotPresent}) {
        SCOPED_TRACE(static_cast<int>(consent));
        runTask(authWithPassword(vault, password));
        windows().consentVerifier.setAutomaticVerification(consent);
        const auto beforeChange = prompts();
        // Each round adds a "+", so the four rounds go from "Right-1" to "Right-1++++" and the
        // item read back can't be a leftover of the round before.
        const auto changed = password + "+";
        EXPECT_EQ(outcomeOf([&] { runTask(registerPassword(vault, changed, GuardedFailure::alsoRaised)); }),
                  "ok");
        EXPECT_EQ(prompts(), beforeChange);
        password = changed;
        EXPECT_EQ(item(), password);
        runTask(vault.lock());

        // Puts a password that no longer fits into the item. Hello still answers Verified because
        // item() has just set it, so the unlock below gets past consent and fails on the password
        // itself.
        ASSERT_EQ(runTask(adapter->upsertBiometricSecureItem("vault1.PASSWORD", "Old-Pwd", "prod")).status,
                  BiometryUpsertStatus::ok);
        EXPECT_EQ(unlockByBiometry(), "BiometricFailedDecryptionException");
        EXPECT_TRUE(vault.value().isLocked());
        // The failed unlock leaves this mark, and the next password unlock uses it to store the
        // current password and clears it.
        EXPECT_TRUE(vault.refreshBiometryOnNextUnlock);
        // item() replaced this round's answer with Verified, so it is set again. The prompts are
        // counted after that, as the biometric attempt above may have added one.
        windows().consentVerifier.setAutomaticVerification(consent);
        const auto beforeUnlock = prompts();
        EXPECT_EQ(outcomeOf([&] { runTask(authWithPassword(vault, password)); }), "ok");
        EXPECT_EQ(prompts(), beforeUnlock);
        EXPECT_FALSE(vault.refreshBiometryOnNextUnlock);
        EXPECT_EQ(item(), password);
        runTask(vault.lock());
        // Succeeds in every round, whatever its consent value, because item() has just left Hello
        // at Verified.
        EXPECT_EQ(unlockByBiometry(), "ok");
        runTask(vault.lock());
    }
}

TEST_F(PersoVaultBiometryOverWindows, AnUnlockedVaultKeepsItsQueueAndAMissingFileIsAWrongPassword)
{
    setUpBiometry();
    auto& vault = device.persoVault(1);
    runTask(authWithPassword(vault, "Right-1"));
    vault.addEvent(FolderCreationEvent({.elId = "1_1", .name = "Queued", .parentID = "0_0"}));
    EXPECT_EQ(unlockByBiometry(), "ok");
    // One event was in the queue before "Queued" was added. A count of 2 shows that a biometric
    // unlock of an already unlocked vault keeps the content in memory.
    EXPECT_EQ(vault.rawContent()->eventQueue.size(), 2u);

    // Vault 2 has a biometric item but no file.
    auto& second = device.persoVault(2);
    // The setting and the item are written directly, since vault 2 has no file that could be
    // unlocked to run the normal setup.
    runTask(device.persistence().settings->set(SimpleStorage::buildKeyForVault(2, "USES_BIOMETRY"), true));
    runTask(adapter->upsertBiometricSecureItem("vault2.PASSWORD", "Any", "prod"));
    EXPECT_EQ(unlockByBiometry(2), "WrongMasterPasswordException");
    EXPECT_TRUE(second.value().isLocked());
}

TEST_F(PersoVaultBiometryOverWindows, PasswordChangesFollowInTheItem)
{
    setUpBiometry();
    auto& vault = device.persoVault(1);
    runTask(authWithPassword(vault, "Right-1"));
    runTask(registerPassword(vault, "Right-2"));
    EXPECT_EQ(item(), "Right-2");
    runTask(vault.lock());
    EXPECT_EQ(unlockByBiometry(), "ok");

    runTask(removePassword(vault));
    // The setup may still be there when removePassword's task ends, so the event loop runs until
    // it is gone before the item is checked.
    ASSERT_TRUE(processEventsUntil([&] { return !biometrySetUp(); }));
    EXPECT_EQ(item(), std::nullopt);
}

// The core started over the Windows adapter: its files directory is the one the adapter gives, and
// a vault created there unlocks by biometry.
TEST_F(PersoVaultBiometryOverWindows, TheCoreKeepsItsFilesWhereThePlatformSays)
{
    ServiceLocator::global().reset();
    // Declared before the persistence and the core, so the locator is reset after both locals are
    // destroyed, also when an exception ends the test early.
    struct ResetLocatorAtEnd {
        ~ResetLocatorAtEnd() { ServiceLocator::global().reset(); }
    } resetAtEnd;
    // platformDirectory() depends on the adapter that SetUp installed, which answers with the
    // temporary folder. The files are therefore expected in its "LockWren" subfolder.
    auto persistence = std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::platformDirectory()),
                                                          makeInMemorySecretProtector(), nullptr);
    ConnectivitySource::Listener connectivity;
    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    runTask(core.initialize(
        {.persistence = persistence,
         .personalServerOrigin = "http://127.0.0.1:" + std::to_string(closedLoopbackPort())}));
    const auto created = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const QDir folder(root.path() + "/LockWren");
    EXPECT_TRUE(QFile::exists(folder.filePath("v6-vaults.json")));
    // The index is part of the file name: a vault created with index 1 is stored in
    // "v6-vault1.DATA.txt".
    EXPECT_TRUE(QFile::exists(folder.filePath(QString("v6-vault%1.DATA.txt").arg(created.index()))));

    auto& vault = core.personalVault(static_cast<int>(created.index()));
    // No password unlock comes first: the vault just created is used as it is, and it is locked
    // only after biometry is set up.
    runTask(setupAuthenticationWithBiometrics(vault));
    runTask(vault.lock());
    EXPECT_EQ(outcomeOf([&] { runTask(authenticateWithBiometry(vault, "Unlock vault", "Cancel")); }), "ok");
    EXPECT_TRUE(vault.value().isUnlocked());
}

} // namespace
} // namespace lockwren::testing
