/*
 * Checks the rules that decide when a vault locks and what its screen says, mostly as tables of
 * inputs and expected results. Time is passed in as a value, so retry texts, check intervals and
 * deadlines can be compared exactly. The lock tests drive one object through visibility reports,
 * delay changes and looks at two hand-moved clocks, and count how often its callback ran. A few of
 * them let the real Qt event loop run, because some locks happen on a later turn. The sync tests
 * follow a failure from its exception pointer to the button's look, the toast and the vault it
 * revokes.
 */
#include "app/features/vault/auto_lock.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/retry_countdown.h"
#include "app/features/vault/sync_button_state.h"
#include "core/api/local_persistors/settings_persistors.h"
#include "core/exceptions/core_exceptions.h"
#include "core/sync/failure_origin.h"
#include "core/utils/http/http_transport_error.h"
#include "tests/app/qstring_print.h"

#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace lockwren::app::vault_state_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed instant, so that deadlines such as kNow + 30s compare exactly and do not depend on when
// the test runs.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

TEST(NextRetryText, CountsDownWithoutEverGoingBelowZero)
{
    const auto en = makeAppLocalizations(Language::en);
    const auto fr = makeAppLocalizations(Language::fr);
    struct Case {
        const char* name;
        std::chrono::milliseconds remaining;
        std::optional<QString> english;
    };
    // The remaining time is cut to whole seconds, then split at 60: 75 s gives 1 minute and 15,
    // 125 s gives 2 and 5, 400 ms gives 0. Zero still yields a text; a moment already passed
    // yields none.
    const Case cases[] = {
        {"75 s", 75s, QStringLiteral("Too many attempts, retry in 1'15\"")},
        {"125 s, seconds unpadded", 125s, QStringLiteral("Too many attempts, retry in 2'5\"")},
        {"below a minute", 9s, QStringLiteral("Too many attempts, retry in 9\"")},
        {"a fraction left", 400ms, QStringLiteral("Too many attempts, retry in 0\"")},
        {"exactly now", 0s, QStringLiteral("Too many attempts, retry in 0\"")},
        {"passed", -5s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextRetryText(kNow + c.remaining, kNow, *en), c.english);
    }
    EXPECT_EQ(nextRetryText(kNow + 61s, kNow, *fr),
              QStringLiteral("Trop de tentatives erronées, réessayez dans 1'1\""));
}

TEST(PasswordPair, MismatchOnlyOnceTheRepetitionLeavesThePassword)
{
    struct Case {
        const char* password;
        const char* repeat;
        PasswordPairState expected;
    };
    // The first flag needs two equal, non-empty entries, so a pair of empty fields does not pass.
    // The second stays true while the repetition is a prefix of the password: "sec" may still
    // become "secret", but "sex" differs at the third letter and "secrets" runs past the end.
    const Case cases[] = {
        {"", "", {false, true}},
        {"secret", "", {false, true}},
        {"secret", "sec", {false, true}},
        {"secret", "sex", {false, false}},
        {"secret", "secret", {true, true}},
        {"secret", "secrets", {false, false}},
        {"a", "a", {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.repeat);
        EXPECT_EQ(passwordPairState(QString::fromUtf8(c.password), QString::fromUtf8(c.repeat)), c.expected);
    }
}

TEST(StrengthMeter, FillAndLabelFollowTheScore)
{
    const auto en = makeAppLocalizations(Language::en);
    EXPECT_DOUBLE_EQ(strengthFillFraction(0), 0.1);
    EXPECT_DOUBLE_EQ(strengthFillFraction(2), 0.55);
    EXPECT_DOUBLE_EQ(strengthFillFraction(4), 1.0);
    EXPECT_EQ(strengthLabel(0, *en), QStringLiteral("Weak"));
    // Scores may be fractional and are not rounded up: 2.9 stays below the step at 3.
    EXPECT_EQ(strengthLabel(2.9, *en), QStringLiteral("Weak"));
    EXPECT_EQ(strengthLabel(3, *en), QStringLiteral("Strong"));
    EXPECT_EQ(strengthLabel(4, *en), QStringLiteral("Very strong"));
}

TEST(AutoLockCheck, WaitsAtMostASecondBetweenLooks)
{
    // The wait is the time left, held between zero and one second: 30 s left gives 1000 ms, 250 ms
    // left gives 250 ms, and an overdue deadline gives 0 instead of a negative interval.
    EXPECT_EQ(autoLockCheckIn(kNow, kNow + 30s), 1000ms);
    EXPECT_EQ(autoLockCheckIn(kNow, kNow + 250ms), 250ms);
    EXPECT_EQ(autoLockCheckIn(kNow, kNow), 0ms);
    EXPECT_EQ(autoLockCheckIn(kNow + 2h, kNow), 0ms); // woke up long after
}

// The callbacks capture this, so a rig has to stay where it was built. The lock is declared last:
// the fields it reads exist before it and outlive it.
struct AutoLockRig {
    Clock::time_point now = kNow;
    std::chrono::steady_clock::time_point steadyNow{std::chrono::hours(5)}; // time since boot
    // In seconds; read through a callback, so a test can change it after the lock was built.
    std::int64_t delay = 30;
    int fired = 0;
    AutoLock lock{[this] { return now; }, [this] { return steadyNow; }, [this] { return delay; },
                  [this] { ++fired; }};
};

TEST(AutoLock, DelayZeroLocksOnTheNextTurnOfTheEventLoop)
{
    AutoLockRig rig;
    rig.delay = 0;
    rig.lock.setAppVisible(false);
    EXPECT_EQ(rig.fired, 0);
    // Lets the event loop run; hiding the application only schedules the lock, as the zero count
    // above shows.
    QTest::qWait(5);
    EXPECT_EQ(rig.fired, 1);
    EXPECT_FALSE(rig.lock.pending());
}

TEST(AutoLock, ThirtySecondsOnTheWallClock)
{
    AutoLockRig rig;
    rig.lock.setAppVisible(false);
    EXPECT_EQ(rig.lock.deadline(), kNow + 30s);
    // Back within the delay: nothing locks, the deadline goes.
    rig.now += 29s;
    rig.lock.check();
    rig.lock.setAppVisible(true);
    EXPECT_FALSE(rig.lock.pending());
    // Away again: a new deadline from now; an invisible -> invisible report keeps the first one.
    rig.lock.setAppVisible(false);
    rig.now += 10s;
    rig.lock.setAppVisible(false);
    EXPECT_EQ(rig.lock.deadline(), kNow + 29s + 30s);
    // 10 s + 19 s = 29 s away, one second short of the delay.
    rig.now += 19s;
    rig.lock.check();
    EXPECT_EQ(rig.fired, 0);
    // A suspend: the clock jumps while the event loop's timers stood still; the next look fires.
    rig.now += 1h;
    rig.lock.check();
    EXPECT_EQ(rig.fired, 1);
    // One absence locks once: a further look past the same deadline must not fire again.
    rig.lock.check();
    EXPECT_EQ(rig.fired, 1);
}

// The vault's stored delay arrives after the deadline was set from the default.
TEST(AutoLock, ADelayThatArrivesLaterCountsFromWhenTheApplicationWentAway)
{
    AutoLockRig rig;
    rig.delay = 1800;
    // While the application is visible, a new delay starts no countdown.
    rig.lock.delayChanged();
    EXPECT_FALSE(rig.lock.pending());
    rig.lock.setAppVisible(false);
    rig.now += 10s;
    rig.delay = 30;
    rig.lock.delayChanged();
    // Counted from the moment of hiding, not from the change 10 s later, which would give kNow +
    // 40s.
    EXPECT_EQ(rig.lock.deadline(), kNow + 30s);
    rig.delay = 0;
    rig.lock.delayChanged();
    // The delay is already over here, yet the callback waits for the event loop and does not run
    // inside delayChanged().
    EXPECT_EQ(rig.fired, 0);
    QTest::qWait(5);
    EXPECT_EQ(rig.fired, 1);
}

// The wall clock counts a suspend, the steady clock the time the process ran: whichever has counted
// the delay first locks, so a wall clock set back (a time sync after a resume, a manual change)
// does not keep the vault open longer.
TEST(AutoLock, LocksWhenEitherClockHasCountedTheDelay)
{
    // How far each clock moves before the look; the two differ to imitate a suspend or a reset
    // clock.
    struct Step {
        std::chrono::seconds wall, steady;
        int fired; // after the step's look
        std::optional<std::int64_t> newDelay = std::nullopt;
    };
    struct Case {
        const char* name;
        std::int64_t delay;
        std::vector<Step> steps;
    };
    // In the set-back case the steady clock reaches 10 + 0 + 19 = 29 s without a lock, then 30 s
    // with one, while the wall clock is still almost an hour behind. In the last case, adding the
    // delay to a time point would overflow, so even fifty years on both clocks must not lock.
    const Case cases[] = {
        {"a suspend: the wall clock alone went on", 30, {{1h, 0s, 1}}},
        {"the wall clock set back an hour", 30, {{10s, 10s, 0}, {-1h, 0s, 0}, {0s, 19s, 0}, {0s, 1s, 1}}},
        {"both clocks short of the delay", 30, {{29s, 29s, 0}}},
        {"a shorter delay arrives after the clock was set back",
         1800,
         {{10s, 10s, 0}, {-1h, 0s, 0, 30}, {0s, 19s, 0}, {0s, 1s, 1}}},
        {"a delay past what a clock holds",
         std::numeric_limits<std::int64_t>::max(),
         {{24h * 365 * 50, 24h * 365 * 50, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoLockRig rig;
        rig.delay = c.delay;
        rig.lock.setAppVisible(false);
        for (const Step& step : c.steps) {
            rig.now += step.wall;
            rig.steadyNow += step.steady;
            // The new delay arrives after the clocks have moved and before the look, so that look
            // already uses it.
            if (step.newDelay) {
                rig.delay = *step.newDelay;
                rig.lock.delayChanged();
            }
            rig.lock.check();
            EXPECT_EQ(rig.fired, step.fired);
        }
    }
}

TEST(AutoLock, ItsOwnTimerLooksAgain)
{
    AutoLockRig rig;
    rig.delay = 1;
    rig.lock.setAppVisible(false);
    // No explicit check() follows: the lock has to notice the passed deadline through its own
    // timer, in real time.
    rig.now += 2s;
    // The check timer looks at the clock again within a second.
    QTRY_COMPARE_WITH_TIMEOUT(rig.fired, 1, 2000);
}

TEST(SyncButtonLook, OfflineWinsAndSyncingIsDisabled)
{
    const auto en = makeAppLocalizations(Language::en);
    const SyncState failure = SyncState::failure(std::make_exception_ptr(std::runtime_error("boom")));
    using K = SyncButtonLook::Kind;
    // The state is a success, yet the missing connection decides the look.
    EXPECT_EQ(syncButtonLook(SyncState::success(), false, *en),
              (SyncButtonLook{K::offline, false, QStringLiteral("No network connection")}));
    EXPECT_EQ(syncButtonLook(SyncState::syncing(), true, *en),
              (SyncButtonLook{K::syncing, false, QString()}));
    EXPECT_EQ(syncButtonLook(SyncState::success(), true, *en),
              (SyncButtonLook{K::success, true, QStringLiteral("Synced")}));
    EXPECT_EQ(syncButtonLook(failure, true, *en),
              (SyncButtonLook{K::failure, true, QStringLiteral("Retry synchronization")}));
}

TEST(SyncFailureRecord, EachFailureIsToastedOnceAndARevocationActsOnceOnItsOwnVault)
{
    const auto en = makeAppLocalizations(Language::en);
    SyncFailureRecord record;
    const SyncState plain = SyncState::failure(std::make_exception_ptr(std::runtime_error("socket closed")));
    EXPECT_TRUE(record.takeToast(plain));
    // The record goes by the failure itself, so showing the same state again brings no second
    // toast.
    EXPECT_FALSE(record.takeToast(plain)); // a rebuild
    EXPECT_FALSE(record.takeToast(SyncState::success()));
    EXPECT_EQ(syncFailureMessage(plain.error(), *en), QStringLiteral("Synchronization error: socket closed"));
    // A request without an answer reads as the catalogue's network failure, not as the library's text.
    const auto offline = std::make_exception_ptr(
        HttpTransportError(HttpTransportError::Kind::socket, "Host api.lockwren.com not found"));
    EXPECT_EQ(
        syncFailureMessage(offline, *makeAppLocalizations(Language::fr)),
        QString::fromUtf8("Erreur de synchronisation\u00a0: Une erreur réseau inattendue est survenue."));

    const auto revoked = std::make_exception_ptr(ProDeviceRevokedException());
    // Ties this exception to vault 7. The state below wraps the same pointer, which is how
    // proVaultOfFailure finds the vault again.
    noteProVaultFailure(revoked, 7);
    const SyncState failure = SyncState::failure(revoked);
    EXPECT_TRUE(record.takeToast(failure));
    EXPECT_EQ(syncFailureMessage(revoked, *en), QStringLiteral("Your device was revoked."));
    // Taking the toast did not use up the revocation; the two are consumed separately.
    EXPECT_EQ(record.takeRevocation(failure, proVaultOfFailure), 7);
    EXPECT_EQ(record.takeRevocation(failure, proVaultOfFailure), std::nullopt); // rebuilds act no more
    EXPECT_EQ(record.takeRevocation(plain, proVaultOfFailure), std::nullopt);
    // A revocation that names no vault removes none.
    const SyncState unnamed = SyncState::failure(std::make_exception_ptr(ProDeviceRevokedException()));
    EXPECT_EQ(record.takeRevocation(unnamed, proVaultOfFailure), std::nullopt);
    // The same kind of error again, from a new failure, is news.
    EXPECT_TRUE(record.takeToast(SyncState::failure(std::make_exception_ptr(ProDeviceRevokedException()))));
}

TEST(AutoLockDefault, HalfAMinuteOnPhonesHalfAnHourElsewhere)
{
    // In seconds: 1800 / 60 = 30 minutes when the argument is false.
    EXPECT_EQ(defaultAutolockDelayFor(true), 30);
    EXPECT_EQ(defaultAutolockDelayFor(false), 1800);
    // This build runs on the desktop.
    EXPECT_EQ(LockDelayPersistor::defaultAutolockDelayInSeconds, 1800);
}

} // namespace
} // namespace lockwren::app::vault_state_test
