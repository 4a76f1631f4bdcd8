/*
 * Checks how ProVaultV5 signs a previous-version device in, against a fake server, a temporary
 * directory and a keychain held in a map. The fixture registers one user, writes a matching vault
 * entry and its marker file, and loads the list; each test then adjusts that shared state and
 * builds vaults from it. For password sign-in the order is fixed: initialisation reads the device
 * keys, challenges are fetched, and a typed password answers them to open a session. The biometric
 * path runs without that initialisation. Outcomes are compared as text, "ok" or the name of the
 * exception, so one table can hold successes and failures.
 */
#include "core/api/local_persistors/atomic_file.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lockwren::testing {
namespace pro_vault_v5_auth_tests {

using protest::outcomeOf;
using Json = nlohmann::ordered_json;

const std::string kAnn = "ann@corp.test";
const std::string kAnnPassword = "ann's previous password";
const std::string kAnnDevice = "device-3";
// The literals "user3." in the keychain keys and marker file names below carry this id, so
// changing it means changing them too.
constexpr std::int64_t kVaultId = 3;

// Holds the vault's surroundings rather than a vault: tests change the server, files, keychain
// answers or consent first, then build a ProVaultV5 that sees those changes.
class ProVaultV5AuthTest : public ProV5TestBase {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand,
        // before anything here relies on what it prepares.
        ProV5TestBase::SetUp();
        // A fatal assertion in SetUp also keeps the test body from running, so no test goes on
        // without a usable directory.
        ASSERT_TRUE(dir_.isValid());
        server_.addUser(kAnn, kAnnPassword, kAnnDevice, deviceKey.publicKey, 7);
        server_.setV5Data(kAnn, "formatP001-data", "2024-05-01T10:00:00Z");
        // The entry repeats the device id, address and server URL given to the server and returned
        // by entry(), so the list, the file and the vault under test all describe the same device.
        writeV5Users(dir_.path(), nlohmann::ordered_json::array(
                                      {proEntryV5(kVaultId, kAnnDevice, kAnn, server_.serverUrl())}));
        ASSERT_TRUE(QFile::exists(QDir(dir_.path()).filePath("USERS")));
        // This marker does two jobs: it turns biometry on, and its disappearance shows that the
        // vault's local files were removed.
        writeMarker("BIOMETRICS", "true");
        // The list gets its sources before the fetch below, which reads the entry just written to
        // the temporary directory.
        list_.useSources(
            {.files = files(), .deleteKeychainItem = [this](std::string key) -> QCoro::Task<void> {
                 deletedItems_.push_back(std::move(key));
                 co_return;
             }});
        runTask(list_.fetchVaultList());
        ASSERT_TRUE(list_.wasRead());
        ASSERT_EQ(list_.value().size(), 1u);
        // A successful read has no error, a true flag and a value. Tests vary these parts
        // separately, because a read can succeed and still bring no value.
        keychain_["user3.devicePrivateKey"] = KeychainGetResult{std::nullopt, true, deviceKey.privateKey};
        // Just the presence of this text matters to these tests; nothing here decrypts with it.
        keychain_["user3.passwordBackupPrivateKey"] = KeychainGetResult{std::nullopt, true, "backup-key"};
    }

    LockWrenFiles files() const { return LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())); }

    // Opening with WriteOnly alone truncates the file, so a second call replaces the content. The
    // bytes are written as given, with no newline added, which the exact comparison in the
    // biometry test depends on. A failed assertion here leaves this helper only, not the calling
    // test.
    void writeMarker(const std::string& suffix, const std::string& content)
    {
        QFile file(QDir(dir_.path()).filePath(QString::fromStdString("user3." + suffix)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }

    bool markerExists(const std::string& suffix) const
    {
        return QFile::exists(QDir(dir_.path()).filePath(QString::fromStdString("user3." + suffix)));
    }

    // The callbacks capture the fixture and read its members when they are called, so a test can
    // change an answer even after the vault is built. The fixture must therefore outlive any vault
    // using them.
    ProVaultV5Services services()
    {
        ProVaultV5Services services;
        services.vaultListV5 = &list_;
        services.confirmLocalRemoval = [this]() -> QCoro::Task<bool> {
            // Counted before the answer is given, so a refusal counts as a question asked just
            // like a consent.
            ++confirmations_;
            co_return confirmRemoval_;
        };
        // The key is taken by value because a coroutine keeps its own copy of such a parameter; a
        // reference could dangle if the task were suspended.
        services.keychain.getItem = [this](std::string key) -> QCoro::Task<KeychainGetResult> {
            const auto found = keychain_.find(key);
            // A key absent from the map answers as a failed read, which differs from a successful
            // read without a value.
            co_return found == keychain_.end() ? KeychainGetResult{"missing", false, std::nullopt}
                                               : found->second;
        };
        services.keychain.getBiometricItem = [this](std::string key, std::string,
                                                    std::string) -> QCoro::Task<BiometryGetResult> {
            // The key is noted whatever the answer will be, so a test can tell a cancelled prompt
            // from one that was never shown.
            biometricReads_.push_back(key);
            co_return biometricAnswer_;
        };
        services.challengeCostBounds = protest::cheapChallengeBounds();
        return services;
    }

    // Each call gives a new, uninitialised vault over the same list, files and keychain, so
    // nothing learnt by one vault object passes to the next except through those.
    std::unique_ptr<ProVaultV5> vault() { return std::make_unique<ProVaultV5>(entry(), files(), services()); }

    // Built from the constants, not read back from the list: it still gives the first address
    // after a move, and still works once the entry has been removed.
    ProVaultPublicDescriptionV5 entry() const
    {
        ProVaultPublicDescriptionV5 description;
        description.id = kVaultId;
        description.deviceId = kAnnDevice;
        description.email = kAnn;
        description.serverUrl = server_.serverUrl();
        return description;
    }

    // The entry's address in the published list and in the file ("" once the entry is gone).
    std::pair<std::string, std::string> listedEmail() const
    {
        std::string published;
        if (!list_.value().empty())
            published = std::get<ProVaultPublicDescriptionV5>(list_.value().front()).email;
        // A file that cannot be read counts as an empty list, so a removed entry and a missing
        // file both give "" for the second address.
        const auto content = readWholeFile(QDir(dir_.path()).filePath("USERS"));
        const auto users = Json::parse(content ? content->toStdString() : std::string("[]"));
        return {published, users.empty() ? std::string() : users.at(0).at("email").get<std::string>()};
    }

    // Members are destroyed in reverse order, so being declared first keeps the directory on disk
    // until the list and the other members below are gone.
    QTemporaryDir dir_;
    VaultListV5 list_;
    std::map<std::string, KeychainGetResult> keychain_;
    std::vector<std::string> deletedItems_;
    std::vector<std::string> biometricReads_;
    BiometryGetResult biometricAnswer_{BiometryGetStatus::ok, std::nullopt, kAnnPassword};
    bool confirmRemoval_ = false;
    int confirmations_ = 0;
};

TEST_F(ProVaultV5AuthTest, InitialisationNeedsTheDeviceKeyAndToleratesNoBackupKey)
{
    // The API client does not exist before initialisation, and asking for it is a logic error
    // rather than a null result.
    EXPECT_THROW(vault()->api(), std::logic_error);
    // An empty device or backup field means "keep the good item from SetUp", not "no such item"; a
    // missing key is written out as a failed read.
    struct Case {
        const char* name;
        std::optional<KeychainGetResult> device;
        std::optional<KeychainGetResult> backup;
        std::string outcome;
        bool backupKey;
    };
    const std::string deviceText =
        "UnhandledException: La clé privée d'authentification n'a pas pu être récupérée.";
    const std::string backupText = "UnhandledException: La clé privée de backup n'a pas pu être récupérée.";
    // The two keys are judged differently. For the device key, a failed read and an empty value
    // both stop initialisation. For the backup key, a failed read stops it, but a successful read
    // without a value is accepted and merely leaves the vault without a backup key.
    const std::vector<Case> cases = {
        {"both", std::nullopt, std::nullopt, "ok", true},
        {"no device key", KeychainGetResult{"gone", false, std::nullopt}, std::nullopt, deviceText, false},
        {"device key without value", KeychainGetResult{std::nullopt, true, std::nullopt}, std::nullopt,
         deviceText, false},
        {"backup read fails", std::nullopt, KeychainGetResult{"gone", false, std::nullopt}, backupText,
         false},
        {"backup key without value", std::nullopt, KeychainGetResult{std::nullopt, true, std::nullopt}, "ok",
         false},
    };
    // Each row starts again from this copy; otherwise the device key spoilt by the second row
    // would make the later ones fail for the wrong reason.
    const auto saved = keychain_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain_ = saved;
        if (c.device) keychain_["user3.devicePrivateKey"] = *c.device;
        if (c.backup) keychain_["user3.passwordBackupPrivateKey"] = *c.backup;
        auto v5 = vault();
        EXPECT_EQ(outcomeOf([&] { runTask(v5->initVaultForDeviceAndDataMigration()); }), c.outcome);
        EXPECT_EQ(v5->hasPasswordBackupKey(), c.backupKey);
        if (c.outcome != "ok") {
            // A failed initialisation leaves no half-ready client behind: the vault behaves as if
            // it had never been initialised.
            EXPECT_THROW(v5->api(), std::logic_error);
            continue;
        }
        EXPECT_EQ(v5->api().userEmail(), kAnn);
        EXPECT_EQ(v5->api().deviceId(), kAnnDevice);
        if (c.backupKey) continue;
        // Migration still works; both forgotten-password operations stop before asking the server.
        const auto sent = server_.operations().size();
        EXPECT_EQ(outcomeOf([&] { runTask(v5->verifyResetTokenV5("token")); }), backupText);
        EXPECT_EQ(outcomeOf([&] { runTask(v5->requestPasswordReset()); }), backupText);
        EXPECT_EQ(server_.operations().size(), sent);
    }
}

TEST_F(ProVaultV5AuthTest, TypedPasswordAuthenticatesWithTheDevicesPreviousKey)
{
    auto v5 = vault();
    runTask(v5->initVaultForDeviceAndDataMigration());
    auto challenges = runTask(v5->getProVaultChallengesV5());
    // The server holds only previous-version data here, so the challenge is of the V5 type; the
    // next test adds current data and gets the other type.
    ASSERT_TRUE(challenges && std::holds_alternative<DeviceAndPasswordChallengeV5>(*challenges));
    EXPECT_EQ(outcomeOf([&] { runTask(v5->tryAuthenticationWithMasterPassword(*challenges, "wrong")); }),
              "WrongMasterPasswordException");
    // A wrong password must leave no session, or later requests would run as if the user had
    // signed in.
    EXPECT_FALSE(v5->api().deviceSession().has_value());
    // The screen asks for fresh challenges before each typed attempt.
    challenges = runTask(v5->getProVaultChallengesV5());
    runTask(v5->tryAuthenticationWithMasterPassword(*challenges, kAnnPassword));
    EXPECT_TRUE(v5->api().deviceSession().has_value());
    EXPECT_EQ(runTask(v5->api().getVaultData()).encryptedData, "formatP001-data");
}

TEST_F(ProVaultV5AuthTest, CurrentDataIsAnsweredWithTheCurrentHashButThePreviousDeviceKey)
{
    // Added beside the previous data from SetUp. Its presence changes the challenge type, while
    // the device still signs in with the only key it has, the previous one.
    server_.setCurrentData(kAnn, "formatP003-data");
    auto v5 = vault();
    runTask(v5->initVaultForDeviceAndDataMigration());
    const auto challenges = runTask(v5->getProVaultChallengesV5());
    ASSERT_TRUE(challenges && std::holds_alternative<DeviceAndPasswordChallenge>(*challenges));
    runTask(v5->tryAuthenticationWithMasterPassword(*challenges, kAnnPassword));
    EXPECT_TRUE(v5->api().deviceSession().has_value());

    // Challenges that cannot be answered stop before anything is sent.
    const auto sent = server_.operations().size();
    // A copy, because the challenges received are const; only the password part is altered, so the
    // refusal can come from nothing else.
    auto none = std::get<DeviceAndPasswordChallenge>(*challenges);
    none.passwordChallenge = "NONE";
    EXPECT_EQ(outcomeOf([&] { runTask(v5->tryAuthenticationWithMasterPassword(none, kAnnPassword)); }),
              "V4DataException");
    // A challenge without a password part cannot be answered by a typed password. Searching
    // backwards from position 0 matches only at the start, so this checks the "plain: " prefix and
    // leaves the wording of the message free.
    EXPECT_EQ(outcomeOf([&] {
                  runTask(v5->tryAuthenticationWithMasterPassword(DeviceChallenge{"c"}, kAnnPassword));
              }).rfind("plain: ", 0),
              0u);
    EXPECT_EQ(server_.operations().size(), sent);
}

// A revoked device, a pending authorisation or an unknown user: local files go only for a revoked
// device, and only once the user said so.
TEST_F(ProVaultV5AuthTest, LocalFilesGoOnlyForARevokedDeviceTheUserConfirmed)
{
    // The hook field says whether a confirmation callback is supplied at all, confirm what it
    // would answer, and confirmations how often it must have been called.
    struct Case {
        const char* name;
        FakeProServerV5::DeviceState state;
        bool unknownUser;
        bool hook;
        bool confirm;
        std::string outcome;
        int confirmations;
        bool removed;
        RevokedVaultRemoval removal = RevokedVaultRemoval::askedHere;
    };
    using State = FakeProServerV5::DeviceState;
    // The rows share one directory and list, so the row that really removes the files has to stay
    // last: after it the marker and the entry are gone, and rows expecting them would fail. The
    // pending and admin rows would consent if asked, which proves that they are never asked.
    const std::vector<Case> cases = {
        {"revoked, declined", State::revoked, false, true, false, "ProDeviceRevokedException", 1, false},
        {"revoked, no one to ask", State::revoked, false, false, false, "ProDeviceRevokedException", 0,
         false},
        {"pending", State::pending, false, true, true, "PendingAuthorizationException", 0, false},
        {"revoked by admin", State::revokedByAdmin, false, true, true, "RevokedByAdminException", 0, false},
        {"unknown user", State::authorized, true, true, true, "ok", 0, false},
        // The caller asks once its dialog has gone: nothing is asked or removed here.
        {"revoked, left to the caller", State::revoked, false, true, true, "ProDeviceRevokedException", 0,
         false, RevokedVaultRemoval::leftToCaller},
        {"revoked, confirmed", State::revoked, false, true, true, "ProDeviceRevokedException", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setDeviceState(kAnn, c.state);
        if (c.unknownUser) {
            // Only the next request to this route is refused. The 404 is not an error for the
            // caller: the outcome stays "ok" and the result is empty.
            server_.failNext("get-v5-or-v6-authentication-challenges", FakeProServerV5::refusal(404, {}));
        }
        confirmations_ = 0;
        confirmRemoval_ = c.confirm;
        auto given = services();
        if (!c.hook) given.confirmLocalRemoval = nullptr;
        ProVaultV5 v5(entry(), files(), given);
        runTask(v5.initVaultForDeviceAndDataMigration());
        // Starts with a value so that an empty result can only come from the call; starting empty,
        // the check for an unknown user would pass even if nothing had been assigned.
        std::optional<AuthenticationChallenges> result = DeviceChallenge{"unset"};
        EXPECT_EQ(outcomeOf([&] { result = runTask(v5.getProVaultChallengesV5(c.removal)); }), c.outcome);
        if (c.unknownUser) {
            EXPECT_FALSE(result.has_value());
        }
        EXPECT_EQ(confirmations_, c.confirmations);
        // The file and the list entry go together or stay together; one without the other would be
        // a partial removal.
        EXPECT_EQ(markerExists("BIOMETRICS"), !c.removed);
        EXPECT_EQ(list_.value().empty(), c.removed);
    }
}

TEST_F(ProVaultV5AuthTest, ANewAddressIsRecordedAndAskedAgainWithinABound)
{
    server_.setNewEmailAddress(kAnn, "ann@new.corp.test");
    auto v5 = vault();
    runTask(v5->initVaultForDeviceAndDataMigration());
    const auto challenges = runTask(v5->getProVaultChallengesV5());
    ASSERT_TRUE(challenges && std::holds_alternative<DeviceAndPasswordChallengeV5>(*challenges));
    // The last request recorded must carry the new address, which shows that the challenge came
    // from a second question and not from the first answer.
    EXPECT_EQ(server_.body(server_.operations().size() - 1)["userEmail"], "ann@new.corp.test");
    EXPECT_EQ(v5->descriptionV5().email, "ann@new.corp.test");
    // The move must reach both the published list and the file; if only the list changed, the old
    // address would return at the next start.
    EXPECT_EQ(listedEmail(), (std::pair<std::string, std::string>{"ann@new.corp.test", "ann@new.corp.test"}));
    runTask(v5->tryAuthenticationWithMasterPassword(*challenges, kAnnPassword));
    EXPECT_TRUE(v5->api().deviceSession().has_value());

    // A server that keeps moving the user is asked a bounded number of times.
    server_.clearRequests();
    int asked = 0;
    // Each answer names a different address (ann1, ann2 and so on), so the vault can never settle.
    // The handler refers to the local counter and is valid only while this test body runs.
    server_.overrideRoute("get-v5-or-v6-authentication-challenges", [&](const RecordedRequest&) {
        ++asked;
        return FakeProServerV5::ok({{"newEmailAddress", "ann" + std::to_string(asked) + "@corp.test"}});
    });
    EXPECT_EQ(outcomeOf([&] { runTask(v5->getProVaultChallengesV5()); }), "NewEmailAddressException");
    // The first question is not a move, hence the extra one: with a bound of 2, the vault would
    // ask once, follow two moves, and give up on the third answer.
    EXPECT_EQ(asked, ProVaultV5::kMaxAddressMoves + 1);
}

TEST_F(ProVaultV5AuthTest, BiometryNeedsTheExactMarkerAndAPassword)
{
    struct Case {
        std::optional<std::string> marker;
        BiometryGetResult answer;
        std::string outcome;
        bool asked;
    };
    const BiometryGetResult password{BiometryGetStatus::ok, std::nullopt, kAnnPassword};
    // Only the four bytes "true" enable biometry: another case, a trailing newline or a trailing
    // space counts as off. With biometry on, an answer without a password is a failure, distinct
    // from a cancellation by the user.
    const std::vector<Case> cases = {
        {"true", password, "ok", true},
        {"True", password, "BiometryNotUsedException", false},
        {"true\n", password, "BiometryNotUsedException", false},
        {"true ", password, "BiometryNotUsedException", false},
        {std::nullopt, password, "BiometryNotUsedException", false},
        {"true", {BiometryGetStatus::ok, std::nullopt, std::nullopt}, "BiometricFailedAuthException", true},
        {"true",
         {BiometryGetStatus::cancelledByUser, std::nullopt, std::nullopt},
         "BiometricCancelledByUserException",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker.value_or("(none)"));
        // SetUp left a marker saying "true", so without this removal the row with no marker would
        // find biometry enabled.
        QFile::remove(QDir(dir_.path()).filePath("user3.BIOMETRICS"));
        if (c.marker) writeMarker("BIOMETRICS", *c.marker);
        biometricAnswer_ = c.answer;
        biometricReads_.clear();
        auto v5 = vault();
        std::string given;
        EXPECT_EQ(outcomeOf([&] { given = runTask(v5->authenticateWithBiometryV5("prompt", "cancel")); }),
                  c.outcome);
        // The marker alone decides this, not the result of the prompt: it stays true in the rows
        // where the user cancels or no password comes back.
        EXPECT_EQ(v5->biometryEnabledInV5(), c.asked);
        // Compares the whole list, so it also proves a single read per attempt, and none when the
        // marker does not allow it.
        EXPECT_EQ(biometricReads_,
                  c.asked ? std::vector<std::string>{"user3.PASSWORD"} : std::vector<std::string>{});
        if (c.outcome == "ok") {
            EXPECT_EQ(given, kAnnPassword);
        }
    }
}

TEST_F(ProVaultV5AuthTest, ACurrentDescriptionKeepsItsIndexAsThePreviousId)
{
    const ProVaultPublicDescription current(12, "device-12", kAnn, ProVaultConfig("Corp bank"),
                                            "https://corp.test",
                                            ProVaultDeviceMetadata("PC", "Linux", "6.2.1"));
    // Builds the previous-version object from a current description: index 12 becomes id 12, and
    // the bank and device names are carried over.
    const auto v5 = ProVaultV5::fromDTOV6(current, files(), services());
    const auto& description = v5->descriptionV5();
    EXPECT_EQ(description.id, 12);
    EXPECT_EQ(description.deviceId, "device-12");
    EXPECT_EQ(description.email, kAnn);
    EXPECT_EQ(description.serverUrl, "https://corp.test");
    EXPECT_EQ(description.displayName, "Corp bank");
    EXPECT_TRUE(description.isSetupV2);
    EXPECT_EQ(description.deviceName, "PC");
    // The three migration flags start false, so the converted description does not claim a
    // migration that has not run.
    EXPECT_FALSE(description.hasBeenMigrated || description.hasBeenReMigrated ||
                 description.hasBeenReReMigrated);
}

} // namespace pro_vault_v5_auth_tests
} // namespace lockwren::testing
