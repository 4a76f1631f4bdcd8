#include <gtest/gtest.h>

#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"
#include "plugin/core_platform_interface/lockwren_keychain.h"
#include "plugin/core_platform_interface/platform_device_info.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"

namespace lockwren {
namespace {

using testing::runTask;

// A platform that records what the core asks of it and answers copies of its fields (QCoro's
// co_return of an lvalue moves from it).
class RecordingPlatform : public LockwrenCorePlatform {
public:
    std::vector<std::string> calls;
    KeychainGetResult keychainAnswer{std::nullopt, true, std::nullopt};
    BiometryGetResult biometryAnswer{BiometryGetStatus::ok, std::nullopt, std::nullopt};
    std::exception_ptr failure;

    QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey, std::string flavor,
                                                   bool isV5Item) override
    {
        calls.push_back("getKeychainItem " + itemKey + " " + flavor + (isV5Item ? " v5" : " current"));
        if (failure) std::rethrow_exception(failure);
        co_return KeychainGetResult(keychainAnswer);
    }
    QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey, std::string,
                                                                std::string flavor) override
    {
        calls.push_back("upsertBiometricSecureItem " + itemKey + " " + flavor);
        if (failure) std::rethrow_exception(failure);
        co_return BiometryUpsertResult{BiometryUpsertStatus::error, "full"};
    }
    QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey, std::string prompt,
                                                          std::string cancel, std::string flavor,
                                                          bool isV5Item) override
    {
        calls.push_back("getBiometricSecureItem " + itemKey + " " + prompt + " " + cancel + " " + flavor +
                        (isV5Item ? " v5" : " current"));
        if (failure) std::rethrow_exception(failure);
        co_return BiometryGetResult(biometryAnswer);
    }
    QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                         bool isV5Item) override
    {
        calls.push_back("deleteKeychainItem " + itemKey + " " + flavor + (isV5Item ? " v5" : " current"));
        if (failure) std::rethrow_exception(failure);
        co_return KeychainDeleteResult{std::nullopt, true};
    }
    QCoro::Task<PlatformBytes> deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                      std::int32_t iterations, std::int32_t length) override
    {
        calls.push_back("deriveBitsFromPassword " + password + " " + std::to_string(salt.size()) + " " +
                        std::to_string(iterations) + " " + std::to_string(length));
        if (failure) std::rethrow_exception(failure);
        co_return PlatformBytes(static_cast<std::size_t>(length), 1);
    }
    QCoro::Task<void> copySensitiveDataToClipboard(std::string text, std::int32_t secondsToLive) override
    {
        calls.push_back("copySensitiveDataToClipboard " + text + " " + std::to_string(secondsToLive));
        co_return;
    }
};

struct RecordingClipboard : SystemClipboard {
    std::vector<std::pair<std::string, bool>> copies;
    void setText(const std::string& text, bool secret) override { copies.emplace_back(text, secret); }
    std::optional<std::string> text() const override
    {
        return copies.empty() ? std::nullopt : std::optional(copies.back().first);
    }
};

class CorePlatformTest : public ::testing::Test {
protected:
    testing::PlatformInstanceGuard guard;
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
    void SetUp() override { LockwrenCorePlatform::setInstance(platform); }
};

// Not built as an implementation of the contract.
class Impostor : public LockwrenCorePlatform {
public:
    Impostor() : LockwrenCorePlatform(&token) {}
    static inline const char token = 0;
};

TEST_F(CorePlatformTest, AnInstanceNotBuiltForTheContractIsRefused)
{
    EXPECT_THROW(LockwrenCorePlatform::setInstance(std::make_shared<Impostor>()), std::invalid_argument);
    EXPECT_THROW(LockwrenCorePlatform::setInstance(nullptr), std::invalid_argument);
    EXPECT_EQ(LockwrenCorePlatform::sharedInstance(), platform);
}

TEST(DefaultPlatform, ProvidesNothingButTheCoresDeviceInformation)
{
    MethodChannelLockwrenCore platform;
    EXPECT_THROW(runTask(platform.getKeychainItem("k", "prod", true)), UnimplementedError);
    EXPECT_THROW(runTask(platform.copySensitiveDataToClipboard("t", 45)), UnimplementedError);
    EXPECT_THROW(runTask(platform.activateApp()), UnimplementedError);
    try {
        runTask(platform.getDeviceName());
        FAIL() << "no error raised";
    } catch (const UnimplementedError& e) {
        EXPECT_STREQ(e.what(), "getDeviceName() has not been implemented on this platform.");
    }
    EXPECT_EQ(runTask(platform.getDeviceType()), "Linux");
    EXPECT_EQ(runTask(platform.getDeviceOSVersion()), runTask(getPlatformDeviceOSVersion()));
}

TEST(DeviceInformation, ReadsTheDistributionFromOsRelease)
{
    const std::pair<std::string_view, LinuxDistribution> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         {"Debian GNU/Linux 12 (bookworm)", "12"}},
        {"PRETTY_NAME='Arch \\'Linux\\''\r\nID=arch\r\n", {"Arch 'Linux'", ""}},
        {"", {"Linux", ""}},
        {"PRETTY_NAME=\nVERSION_ID=22.04", {"Linux", "22.04"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseOsRelease(text), expected) << text;
}

TEST_F(CorePlatformTest, KeychainFacadePassesTheProdFlavorAndResultsThrough)
{
    platform->keychainAnswer = {std::string("denied"), false, std::nullopt};
    EXPECT_EQ(runTask(LockWrenKeychain::getKeychainItem("user7.keySalt")), platform->keychainAnswer);
    platform->biometryAnswer = {BiometryGetStatus::cancelledByUser, std::nullopt, std::nullopt};
    EXPECT_EQ(runTask(LockWrenKeychain::getBiometricSecureItem("vault3.PASSWORD", "Unlock", "Cancel", false))
                  .status,
              BiometryGetStatus::cancelledByUser);
    EXPECT_EQ(runTask(LockWrenKeychain::upsertBiometricSecureItem("vault3.PASSWORD", "pw")).error, "full");
    EXPECT_TRUE(runTask(LockWrenKeychain::deleteKeychainItem("vault3.PASSWORD", false)).success);
    EXPECT_EQ(platform->calls, (std::vector<std::string>{
                                   "getKeychainItem user7.keySalt prod v5",
                                   "getBiometricSecureItem vault3.PASSWORD Unlock Cancel prod current",
                                   "upsertBiometricSecureItem vault3.PASSWORD prod",
                                   "deleteKeychainItem vault3.PASSWORD prod current",
                               }));
}

template <typename Exception, typename Call> void expectWrapped(Call call, const std::string& causeText)
{
    try {
        runTask(call());
        ADD_FAILURE() << "no exception raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.error().kind(), ExceptionError::Kind::cause);
        EXPECT_EQ(e.toString(), causeText);
    }
}

TEST_F(CorePlatformTest, KeychainFacadeWrapsRaisedFailures)
{
    platform->failure = std::make_exception_ptr(std::runtime_error("channel closed"));
    expectWrapped<ReadKeyChainItemException>([] { return LockWrenKeychain::getKeychainItem("k"); },
                                             "channel closed");
    expectWrapped<UpsertBiometricItemException>(
        [] { return LockWrenKeychain::upsertBiometricSecureItem("k", "v"); }, "channel closed");
    expectWrapped<GetBiometricSecureItemException>(
        [] { return LockWrenKeychain::getBiometricSecureItem("k", "p", "c", true); }, "channel closed");
    expectWrapped<DeleteKeyChainItemException>([] { return LockWrenKeychain::deleteKeychainItem("k", true); },
                                               "channel closed");
}

TEST(KeychainFacade, ANotImplementedKeychainBecomesReadKeyChainItemException)
{
    testing::PlatformInstanceGuard guard;
    LockwrenCorePlatform::setInstance(std::make_shared<MethodChannelLockwrenCore>());
    expectWrapped<ReadKeyChainItemException>([] { return LockWrenKeychain::getKeychainItem("k"); },
                                             notImplementedMessage("getKeychainItem"));
}

TEST_F(CorePlatformTest, SecureClipboardChoosesTheLifetime)
{
    RecordingClipboard clipboard;
    LockWrenCoreSecureClipboard secure(clipboard);
    runTask(secure.setClipboard("secret", true, true));
    runTask(secure.setClipboard("secret too", true, false));
    runTask(secure.setClipboard("plain", false, true));
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"copySensitiveDataToClipboard secret 45",
                                                         "copySensitiveDataToClipboard secret too 0"}));
    // A plain copy never reaches the platform.
    EXPECT_EQ(clipboard.copies, (std::vector<std::pair<std::string, bool>>{{"plain", false}}));
}

TEST_F(CorePlatformTest, FirstGenerationClassesForwardUnchanged)
{
    EXPECT_EQ(runTask(LockWrenCryptographyV1::deriveBitsFromPassword("pw", PlatformBytes(16, 0))).size(),
              64u);
    EXPECT_EQ(platform->calls.back(), "deriveBitsFromPassword pw 16 50000 64");
    platform->failure = std::make_exception_ptr(std::runtime_error("native text"));
    try {
        runTask(LockWrenCryptographyV1::deriveBitsFromPassword("pw", {}));
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "native text");
    }
    // Operations the platform does not provide fail as not implemented.
    EXPECT_THROW(runTask(LockWrenRSA::signChallengeV1("c", "k")), UnimplementedError);
}

} // namespace
} // namespace lockwren
