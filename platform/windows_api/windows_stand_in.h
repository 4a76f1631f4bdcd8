#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_api/async_operation.h"
#include "platform/windows_api/win_types.h"

// The scriptable state behind the Windows API stand-in: what a test arranges before it calls the
// native plugin and inspects afterwards. One instance per process, shared by the application and
// by every copy of the stand-in that a loaded plugin library carries (it is anchored on the Qt
// application object, not on a symbol of either copy).
namespace lockwren::winapi {

// The PasswordVault: entries keyed by (resource, user name), with fault injection.
struct PasswordVaultStandIn {
    std::mutex mutex;
    std::map<std::pair<std::u16string, std::u16string>, std::u16string> entries;
    std::optional<HResultError> failCreate;   // creating a PasswordVault
    std::optional<HResultError> failAdd;      // Add
    std::optional<HResultError> failRetrieve; // Retrieve (other than "not found")
    std::optional<HResultError> failRemove;   // Remove

    std::optional<std::u16string> password(const std::u16string& resource, const std::u16string& user);
    std::size_t countForResource(const std::u16string& resource);
};

// The Credential Manager's generic credentials, with fault injection (Win32 error codes).
struct LegacyCredentialStandIn {
    struct Record {
        DWORD type = 0;
        DWORD flags = 0;
        DWORD persist = 0;
        std::vector<std::uint8_t> blob;
    };
    std::mutex mutex;
    std::map<std::u16string, Record> credentials;
    DWORD failRead = 0;
    DWORD failWrite = 0;
    DWORD failDelete = 0;
    int outstandingAllocations = 0; // CredReadW results not yet released with CredFree
};

enum class UserConsentVerificationResult : int {
    Verified = 0,
    DeviceNotPresent = 1,
    NotConfiguredForUser = 2,
    DisabledByPolicy = 3,
    DeviceBusy = 4,
    RetriesExhausted = 5,
    Canceled = 6,
};

enum class UserConsentVerifierAvailability : int {
    Available = 0,
    DeviceNotPresent = 1,
    NotConfiguredForUser = 2,
    DisabledByPolicy = 3,
    DeviceBusy = 4,
};

// Windows Hello: every prompt and availability check waits until the test completes it, unless
// an automatic answer is set.
class ConsentVerifierStandIn {
public:
    AsyncOperation<UserConsentVerificationResult> requestVerification(std::u16string message);
    AsyncOperation<UserConsentVerifierAvailability> checkAvailability();

    // Completes the oldest pending prompt or check; false when none is pending.
    bool completeVerification(UserConsentVerificationResult result);
    bool failVerification(HResultError error);
    bool cancelVerification();
    bool completeAvailability(UserConsentVerifierAvailability availability);
    bool failAvailability(HResultError error);

    std::size_t pendingVerifications();
    std::size_t pendingAvailabilityChecks();
    // The messages of every prompt shown so far.
    std::vector<std::u16string> promptMessages();

    void setAutomaticVerification(std::optional<UserConsentVerificationResult> result);
    void setAutomaticAvailability(std::optional<UserConsentVerifierAvailability> availability);
    // Starting a prompt fails at once.
    void setFailRequestStart(std::optional<HResultError> error);
    void reset();

private:
    std::mutex mutex_;
    std::deque<AsyncOperation<UserConsentVerificationResult>> verifications_;
    std::deque<AsyncOperation<UserConsentVerifierAvailability>> availabilityChecks_;
    std::vector<std::u16string> messages_;
    std::optional<UserConsentVerificationResult> automaticVerification_;
    std::optional<UserConsentVerifierAvailability> automaticAvailability_;
    std::optional<HResultError> failRequestStart_;
};

// What the system clipboard holds, seen as the plugin sees it.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    // Replaces the content with a text; false when the clipboard refuses it.
    virtual bool setText(const std::u16string& text, bool allowedInHistory, bool roamable) = 0;
    // The text when the content has the text format; nullopt for no content or another format.
    // Throws HResultError when the clipboard cannot be read.
    virtual std::optional<std::u16string> text() = 0;
    virtual void clear() = 0;
};

// A clipboard in memory, for tests: it records the history and roaming flags of the last copy and
// can hold a non-text content.
class InMemoryClipboard : public ClipboardBackend {
public:
    bool setText(const std::u16string& text, bool allowedInHistory, bool roamable) override;
    std::optional<std::u16string> text() override;
    void clear() override;

    // The user copies an image.
    void setNonTextContent();
    // The user copies a text by other means.
    void setUserText(const std::u16string& text);
    bool hasContent();
    bool lastAllowedInHistory();
    bool lastRoamable();
    int clearCount();
    void setFailSet(bool fail);
    void setFailRead(bool fail);

private:
    std::mutex mutex_;
    std::optional<std::u16string> text_;
    bool nonText_ = false;
    bool allowedInHistory_ = true;
    bool roamable_ = true;
    int clears_ = 0;
    bool failSet_ = false;
    bool failRead_ = false;
};

// The toolkit's clipboard (needs a GUI application); calls from other threads are carried to the
// application's thread.
class QtClipboardBackend : public ClipboardBackend {
public:
    bool setText(const std::u16string& text, bool allowedInHistory, bool roamable) override;
    std::optional<std::u16string> text() override;
    void clear() override;
};

// Thread-pool timers.
class TimerService {
public:
    virtual ~TimerService() = default;
    // Runs `callback` on a thread-pool thread once `delay` has passed.
    virtual void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) = 0;
};

// Real time: one dispatcher thread hands due callbacks to the thread pool.
class SystemTimerService : public TimerService {
public:
    SystemTimerService();
    ~SystemTimerService() override;
    void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// A manual clock: time moves only when a test advances it; the callbacks that fall due run on
// thread-pool threads, and `advance` returns once they have finished, in due order.
class ManualTimerService : public TimerService {
public:
    void schedule(std::chrono::nanoseconds delay, std::function<void()> callback) override;
    void advance(std::chrono::nanoseconds by);
    std::size_t pendingCount();
    std::chrono::nanoseconds now();

private:
    std::mutex mutex_;
    std::chrono::nanoseconds now_{0};
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<std::chrono::nanoseconds, std::uint64_t>, std::function<void()>> pending_;
};

// WinHTTP's proxy discovery, scripted; it never sends a request.
struct WinHttpStandIn {
    enum class Discovery { NoAutomaticConfiguration, Proxy, Direct };
    std::mutex mutex;
    bool failOpen = false;
    bool failConnect = false;
    bool failOpenRequest = false;
    bool failSetOption = false;
    Discovery discovery = Discovery::NoAutomaticConfiguration;
    std::u16string discoveredProxy;            // for Discovery::Proxy
    bool failUserConfig = false;               // WinHttpGetIEProxyConfigForCurrentUser
    std::optional<std::u16string> manualProxy; // the user's manual proxy setting

    // What the plugin did.
    std::u16string lastAgent;
    DWORD lastAccessType = 0;
    std::u16string lastHost;
    int lastPort = 0;
    std::u16string lastVerb;
    std::u16string lastUrl;
    DWORD lastAutoProxyFlags = 0;
    DWORD lastAutoDetectFlags = 0;
    bool lastAutoLogon = false;
    DWORD lastSetOption = 0;
    int openHandles = 0;
    int outstandingTexts = 0; // texts handed out and not yet released with GlobalFree
    int requestsSent = 0;
};

// Version, device and process facts.
struct SystemStandIn {
    std::mutex mutex;
    DWORD majorVersion = 10;
    DWORD minorVersion = 0;
    DWORD servicePackMajor = 0;
    std::u16string deviceFamily = u"Windows.Desktop";
    std::optional<HResultError> failDeviceFamily;
    std::u16string operatingSystem = u"WINDOWS";
    std::optional<std::u16string> osVersionFull = u"10.0.19045.3803";
    std::optional<HResultError> failSystemProperties; // the property query ends failed
    bool cancelSystemProperties = false;              // the property query ends cancelled
    std::string executablePath = "C:\\Program Files\\LockWren\\lockwren.exe";
    DWORD moduleFileNameError = 0;
};

struct WindowsStandIn {
    WindowsStandIn();

    PasswordVaultStandIn passwordVault;
    LegacyCredentialStandIn legacyCredentials;
    ConsentVerifierStandIn consentVerifier;
    WinHttpStandIn winHttp;
    SystemStandIn system;

    // The apartment of the platform thread: where continuations started there resume.
    std::atomic<Apartment> platformApartment{Apartment::SingleThreaded};

    std::shared_ptr<ClipboardBackend> clipboard();
    void setClipboard(std::shared_ptr<ClipboardBackend> clipboard);
    std::shared_ptr<TimerService> timers();
    void setTimers(std::shared_ptr<TimerService> timers);

    // Back to a fresh Windows 10 machine with empty stores (clipboard and timers included).
    void reset();

private:
    std::mutex mutex_;
    std::shared_ptr<ClipboardBackend> clipboard_;
    std::shared_ptr<TimerService> timers_;
};

// The process's stand-in.
WindowsStandIn& standIn();

} // namespace lockwren::winapi
