/*
 * Keeps the scripted state behind the Windows calls and the services that act on it. standIn()
 * finds or creates the instance, whose constructor fills in the defaults through reset(). A
 * consent request either finishes at once from an automatic answer or queues until a test finishes
 * it, oldest first. Clipboard and timer services sit behind shared pointers, so a test can swap
 * them while earlier callers still hold the previous one. Mutexes guard the separate parts, and
 * consent operations are finished only after the lock is released.
 */
#include "platform/windows_api/windows_stand_in.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <condition_variable>
#include <thread>

namespace lockwren::winapi {

// ---- Apartments ----

Apartment currentApartment()
{
    auto* app = QCoreApplication::instance();
    // Only the application's thread has a scriptable apartment; other threads, and a process
    // without an application object, count as multithreaded.
    if (app && QThread::currentThread() == app->thread()) return standIn().platformApartment.load();
    return Apartment::MultiThreaded;
}

void resumeInApartment(Apartment apartment, std::function<void()> continuation)
{
    auto* app = QCoreApplication::instance();
    if (apartment == Apartment::SingleThreaded && app) {
        // Queued even when the caller is already on the application's thread, so the continuation
        // runs from a later turn of the event loop and never inside this call.
        QMetaObject::invokeMethod(app, std::move(continuation), Qt::QueuedConnection);
        return;
    }
    // Also taken for a single-threaded apartment when there is no application object, since no
    // event loop could then receive the continuation.
    QThreadPool::globalInstance()->start(std::move(continuation));
}

// ---- PasswordVault ----

std::optional<std::u16string> PasswordVaultStandIn::password(const std::u16string& resource,
                                                             const std::u16string& user)
{
    std::lock_guard lock(mutex);
    const auto found = entries.find({resource, user});
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

std::size_t PasswordVaultStandIn::countForResource(const std::u16string& resource)
{
    std::lock_guard lock(mutex);
    std::size_t count = 0;
    // Keys are (resource, user) pairs, so one resource can own several entries; comparing only the
    // first half counts them across all users.
    for (const auto& [key, value] : entries)
        count += key.first == resource ? 1 : 0;
    return count;
}

// ---- Consent verifier ----

AsyncOperation<UserConsentVerificationResult>
ConsentVerifierStandIn::requestVerification(std::u16string message)
{
    std::unique_lock lock(mutex_);
    // Thrown before the message is stored, so a prompt that fails to start does not appear in
    // promptMessages(). The error stays set and fails later requests too, until it is replaced or
    // reset.
    if (failRequestStart_) throw *failRequestStart_;
    messages_.push_back(std::move(message));
    AsyncOperation<UserConsentVerificationResult> operation;
    if (automaticVerification_) {
        const auto result = *automaticVerification_;
        // The mutex is not recursive. Finishing the operation while holding it could deadlock if
        // that led to another call on this object.
        lock.unlock();
        operation.complete(result);
        return operation;
    }
    // No automatic answer is set, so the queue keeps the operation for completeVerification,
    // failVerification or cancelVerification to finish later.
    verifications_.push_back(operation);
    return operation;
}

AsyncOperation<UserConsentVerifierAvailability> ConsentVerifierStandIn::checkAvailability()
{
    std::unique_lock lock(mutex_);
    AsyncOperation<UserConsentVerifierAvailability> operation;
    if (automaticAvailability_) {
        const auto availability = *automaticAvailability_;
        lock.unlock();
        operation.complete(availability);
        return operation;
    }
    availabilityChecks_.push_back(operation);
    return operation;
}

namespace {
// Removes the oldest entry under the lock and returns it after the lock is gone, so callers finish
// the operation unlocked. Removal also means that two threads completing at the same time get
// different operations. An empty queue gives nullopt, which the callers turn into false.
template <typename T> std::optional<T> popFront(std::mutex& mutex, std::deque<T>& queue)
{
    std::lock_guard lock(mutex);
    if (queue.empty()) return std::nullopt;
    auto front = queue.front();
    queue.pop_front();
    return front;
}
} // namespace

bool ConsentVerifierStandIn::completeVerification(UserConsentVerificationResult result)
{
    auto operation = popFront(mutex_, verifications_);
    if (operation) operation->complete(result);
    return operation.has_value();
}

bool ConsentVerifierStandIn::failVerification(HResultError error)
{
    auto operation = popFront(mutex_, verifications_);
    if (operation) operation->fail(std::move(error));
    return operation.has_value();
}

bool ConsentVerifierStandIn::cancelVerification()
{
    auto operation = popFront(mutex_, verifications_);
    if (operation) operation->cancel();
    return operation.has_value();
}

bool ConsentVerifierStandIn::completeAvailability(UserConsentVerifierAvailability availability)
{
    auto operation = popFront(mutex_, availabilityChecks_);
    if (operation) operation->complete(availability);
    return operation.has_value();
}

bool ConsentVerifierStandIn::failAvailability(HResultError error)
{
    auto operation = popFront(mutex_, availabilityChecks_);
    if (operation) operation->fail(std::move(error));
    return operation.has_value();
}

std::size_t ConsentVerifierStandIn::pendingVerifications()
{
    std::lock_guard lock(mutex_);
    return verifications_.size();
}

std::size_t ConsentVerifierStandIn::pendingAvailabilityChecks()
{
    std::lock_guard lock(mutex_);
    return availabilityChecks_.size();
}

std::vector<std::u16string> ConsentVerifierStandIn::promptMessages()
{
    std::lock_guard lock(mutex_);
    return messages_;
}

// Affects only requests made afterwards; prompts already queued still wait for a test to finish
// them. Passing nullopt goes back to queueing.
void ConsentVerifierStandIn::setAutomaticVerification(std::optional<UserConsentVerificationResult> result)
{
    std::lock_guard lock(mutex_);
    automaticVerification_ = result;
}

void ConsentVerifierStandIn::setAutomaticAvailability(
    std::optional<UserConsentVerifierAvailability> availability)
{
    std::lock_guard lock(mutex_);
    automaticAvailability_ = availability;
}

void ConsentVerifierStandIn::setFailRequestStart(std::optional<HResultError> error)
{
    std::lock_guard lock(mutex_);
    failRequestStart_ = std::move(error);
}

// Queued operations are dropped from the queues without being completed, failed or cancelled here.
void ConsentVerifierStandIn::reset()
{
    std::lock_guard lock(mutex_);
    verifications_.clear();
    availabilityChecks_.clear();
    messages_.clear();
    automaticVerification_.reset();
    automaticAvailability_.reset();
    failRequestStart_.reset();
}

// ---- Clipboards ----

bool InMemoryClipboard::setText(const std::u16string& text, bool allowedInHistory, bool roamable)
{
    std::lock_guard lock(mutex_);
    // A refused copy leaves the previous text and both flags untouched.
    if (failSet_) return false;
    text_ = text;
    nonText_ = false;
    allowedInHistory_ = allowedInHistory;
    roamable_ = roamable;
    return true;
}

std::optional<std::u16string> InMemoryClipboard::text()
{
    std::lock_guard lock(mutex_);
    if (failRead_) throw HResultError(E_ACCESSDENIED, "Access is denied.");
    // Non-text content leaves text_ empty, so it reads as nullopt just like an empty clipboard;
    // hasContent() tells the two apart.
    return text_;
}

// The history and roaming flags are kept, so a test can still inspect the last copy after it has
// been cleared. The scripted set failure does not apply here.
void InMemoryClipboard::clear()
{
    std::lock_guard lock(mutex_);
    text_.reset();
    nonText_ = false;
    ++clears_;
}

void InMemoryClipboard::setNonTextContent()
{
    std::lock_guard lock(mutex_);
    text_.reset();
    nonText_ = true;
}

// Stands for a copy made outside the plugin, so it ignores the scripted set failure and marks the
// text as allowed in history and roaming.
void InMemoryClipboard::setUserText(const std::u16string& text)
{
    std::lock_guard lock(mutex_);
    text_ = text;
    nonText_ = false;
    allowedInHistory_ = true;
    roamable_ = true;
}

bool InMemoryClipboard::hasContent()
{
    std::lock_guard lock(mutex_);
    return text_.has_value() || nonText_;
}

bool InMemoryClipboard::lastAllowedInHistory()
{
    std::lock_guard lock(mutex_);
    return allowedInHistory_;
}

bool InMemoryClipboard::lastRoamable()
{
    std::lock_guard lock(mutex_);
    return roamable_;
}

int InMemoryClipboard::clearCount()
{
    std::lock_guard lock(mutex_);
    return clears_;
}

void InMemoryClipboard::setFailSet(bool fail)
{
    std::lock_guard lock(mutex_);
    failSet_ = fail;
}

void InMemoryClipboard::setFailRead(bool fail)
{
    std::lock_guard lock(mutex_);
    failRead_ = fail;
}

namespace {

// Runs `work` on the application's thread and waits for it.
template <typename F> auto onApplicationThread(F work) -> decltype(work())
{
    auto* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so the work runs directly
    // there. From other threads, the application's thread must be processing events and must not
    // be waiting for the caller, or this never returns.
    if (!app || QThread::currentThread() == app->thread()) return work();
    // Holds the result while the other thread assigns it, so the return type must be
    // default-constructible and cannot be void.
    decltype(work()) value{};
    QMetaObject::invokeMethod(
        app, [&] { value = work(); }, Qt::BlockingQueuedConnection);
    return value;
}

QClipboard* guiClipboard()
{
    // QGuiApplication::clipboard() needs a GUI application, so a console application or a missing
    // one yields null instead.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

bool QtClipboardBackend::setText(const std::u16string& text, bool allowedInHistory, bool roamable)
{
    return onApplicationThread([&] {
        auto* clipboard = guiClipboard();
        if (!clipboard) return false;
        auto* data = new QMimeData;
        data->setText(
            QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
        // Clipboard managers keep no history of a copy so marked.
        if (!allowedInHistory || !roamable)
            data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        // The clipboard takes ownership of the data object, so it must not be deleted here.
        clipboard->setMimeData(data);
        return true;
    });
}

std::optional<std::u16string> QtClipboardBackend::text()
{
    return onApplicationThread([&]() -> std::optional<std::u16string> {
        auto* clipboard = guiClipboard();
        if (!clipboard) throw HResultError(E_FAIL, "The clipboard is not available.");
        const auto* data = clipboard->mimeData();
        if (!data || !data->hasText()) return std::nullopt;
        const auto text = data->text();
        return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<std::size_t>(text.size()));
    });
}

void QtClipboardBackend::clear()
{
    onApplicationThread([&] {
        if (auto* clipboard = guiClipboard()) clipboard->clear();
        // A dummy result, because onApplicationThread cannot store a void one.
        return 0;
    });
}

// ---- Timers ----

struct SystemTimerService::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending;
    bool stopping = false;
};

SystemTimerService::SystemTimerService() : shared_(std::make_shared<Shared>())
{
    // The dispatcher keeps the shared part alive; a clearing still pending at exit is lost, as
    // on Windows.
    std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        // Both waits release the lock and then return to this check, so a stop request or a newly
        // added earlier timer is noticed at once. With a timer due in 10 s, adding one due in 2 s
        // wakes the thread, which then waits for the 2 s one.
        while (!shared->stopping) {
            if (shared->pending.empty()) {
                shared->changed.wait(lock);
                continue;
            }
            // Copied rather than referenced, because the map can change while the wait has the
            // lock released.
            const auto due = shared->pending.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                shared->changed.wait_until(lock, due);
                continue;
            }
            auto callback = std::move(shared->pending.begin()->second);
            shared->pending.erase(shared->pending.begin());
            QThreadPool::globalInstance()->start(std::move(callback));
        }
    }).detach();
}

// The detached thread is not joined. It owns a share of the state, so it can still see the flag
// and leave its loop after this object is gone; callbacks not yet handed to the pool are dropped.
SystemTimerService::~SystemTimerService()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
}

void SystemTimerService::schedule(std::chrono::nanoseconds delay, std::function<void()> callback)
{
    std::lock_guard lock(shared_->mutex);
    shared_->pending.emplace(std::chrono::steady_clock::now() + delay, std::move(callback));
    shared_->changed.notify_all();
}

void ManualTimerService::schedule(std::chrono::nanoseconds delay, std::function<void()> callback)
{
    std::lock_guard lock(mutex_);
    // The sequence number breaks ties, so callbacks due at the same moment run in the order they
    // were scheduled.
    pending_.emplace(std::make_pair(now_ + delay, sequence_++), std::move(callback));
}

void ManualTimerService::advance(std::chrono::nanoseconds by)
{
    std::chrono::nanoseconds target;
    {
        std::lock_guard lock(mutex_);
        // The end time is fixed once, before callbacks run. A timer they schedule still fires in
        // this call if it is due by then: when advancing 10 s from 0, a callback at 3 s that
        // schedules another 4 s later makes that one run at 7 s.
        target = now_ + by;
    }
    for (;;) {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty() || pending_.begin()->first.first > target) {
                now_ = target;
                return;
            }
            // The clock stops at each due time, so a callback reads its own moment from now() and
            // new delays count from there. The lock is released before the callback runs, which
            // lets it call schedule().
            now_ = pending_.begin()->first.first;
            callback = std::move(pending_.begin()->second);
            pending_.erase(pending_.begin());
        }
        // On a pool thread, as a thread-pool timer fires; one at a time, in due order.
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        QThreadPool::globalInstance()->start([&] {
            callback();
            // The flag is set and signalled under the mutex, so the waiting thread cannot return
            // and destroy these local variables before the notification is made.
            std::lock_guard lock(doneMutex);
            done = true;
            doneChanged.notify_all();
        });
        std::unique_lock lock(doneMutex);
        doneChanged.wait(lock, [&] { return done; });
    }
}

std::size_t ManualTimerService::pendingCount()
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::chrono::nanoseconds ManualTimerService::now()
{
    std::lock_guard lock(mutex_);
    return now_;
}

// ---- The process's stand-in ----

WindowsStandIn::WindowsStandIn()
{
    reset();
}

std::shared_ptr<ClipboardBackend> WindowsStandIn::clipboard()
{
    std::lock_guard lock(mutex_);
    // Returns a shared owner, so the backend stays alive for the caller even if setClipboard
    // replaces it meanwhile.
    return clipboard_;
}

void WindowsStandIn::setClipboard(std::shared_ptr<ClipboardBackend> clipboard)
{
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(clipboard);
}

std::shared_ptr<TimerService> WindowsStandIn::timers()
{
    std::lock_guard lock(mutex_);
    return timers_;
}

void WindowsStandIn::setTimers(std::shared_ptr<TimerService> timers)
{
    std::lock_guard lock(mutex_);
    timers_ = std::move(timers);
}

// Each part is locked in its own scope, so no two of these locks are held together. The
// constructor runs this while standIn() may hold its creation mutex, so nothing called from here
// may call standIn().
void WindowsStandIn::reset()
{
    {
        std::lock_guard lock(passwordVault.mutex);
        passwordVault.entries.clear();
        passwordVault.failCreate.reset();
        passwordVault.failAdd.reset();
        passwordVault.failRetrieve.reset();
        passwordVault.failRemove.reset();
    }
    {
        std::lock_guard lock(legacyCredentials.mutex);
        legacyCredentials.credentials.clear();
        legacyCredentials.failRead = legacyCredentials.failWrite = legacyCredentials.failDelete = 0;
    }
    consentVerifier.reset();
    {
        std::lock_guard lock(winHttp.mutex);
        winHttp.failOpen = winHttp.failConnect = winHttp.failOpenRequest = winHttp.failSetOption = false;
        winHttp.discovery = WinHttpStandIn::Discovery::NoAutomaticConfiguration;
        winHttp.discoveredProxy.clear();
        winHttp.failUserConfig = false;
        winHttp.manualProxy.reset();
        winHttp.lastAgent.clear();
        winHttp.lastHost.clear();
        winHttp.lastUrl.clear();
        winHttp.lastVerb.clear();
        winHttp.lastPort = 0;
        winHttp.lastAccessType = winHttp.lastAutoProxyFlags = winHttp.lastAutoDetectFlags =
            winHttp.lastSetOption = 0;
        winHttp.lastAutoLogon = false;
    }
    {
        std::lock_guard lock(system.mutex);
        system.majorVersion = 10;
        system.minorVersion = 0;
        system.servicePackMajor = 0;
        system.deviceFamily = u"Windows.Desktop";
        system.failDeviceFamily.reset();
        system.operatingSystem = u"WINDOWS";
        system.osVersionFull = u"10.0.19045.3803";
        system.failSystemProperties.reset();
        system.cancelSystemProperties = false;
        system.executablePath = "C:\\Program Files\\LockWren\\lockwren.exe";
        system.moduleFileNameError = 0;
    }
    platformApartment = Apartment::SingleThreaded;
    // The choice depends on the application object that exists now; a reset made before a GUI
    // application is created selects the in-memory clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        setClipboard(std::make_shared<QtClipboardBackend>());
    else
        setClipboard(std::make_shared<InMemoryClipboard>());
    // Replacing the service destroys the old one once its last holder lets go, and its pending
    // timers go with it.
    setTimers(std::make_shared<SystemTimerService>());
}

WindowsStandIn& standIn()
{
    static std::atomic<WindowsStandIn*> cached{nullptr};
    if (auto* found = cached.load()) return *found;
    static std::mutex creation;
    std::lock_guard lock(creation);
    // Checked again under the lock, because another thread may have finished creating the instance
    // while this one waited.
    if (auto* found = cached.load()) return *found;
    // The application object is shared by the program and every library it loads, while each
    // library carries its own copy of this code: the stand-in hangs on the application object.
    static constexpr const char* kAnchor = "_lockwrenWindowsStandIn";
    WindowsStandIn* instance = nullptr;
    auto* app = QCoreApplication::instance();
    if (app) {
        const auto anchored = app->property(kAnchor);
        // Another copy of this code has already created the instance, so its address is reused.
        // The property holds a plain pointer and does not own the object.
        if (anchored.isValid()) instance = static_cast<WindowsStandIn*>(anchored.value<void*>());
    }
    if (!instance) {
        instance = new WindowsStandIn; // lives for the process, like the system it stands for
        // Without an application object the instance is cached for this copy of the code only, so
        // sharing it requires the application to exist before the first call.
        if (app) app->setProperty(kAnchor, QVariant::fromValue<void*>(instance));
    }
    // Published last, so the lock-free check at the top can only see a fully constructed instance.
    cached = instance;
    return *instance;
}

} // namespace lockwren::winapi
