/*
 * Measures the gaps between timer ticks on the event loop and, on request, samples the loop
 * thread's stack during them. Each tick computes the stall that just ended and tells the sampler
 * whether it is the longest so far; the sampler then keeps or drops the stacks taken since the
 * previous tick. Three parties share the sampler's state: the loop thread, the signal handler
 * running on it, and the watcher thread that reads the last tick's time and sends the signal.
 * Stopping ends the sampling first and only then turns addresses into names.
 */
#include "tests/support/stall_probe.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#define LOCKWREN_STALL_STACKS 1
#endif

namespace lockwren::test {

#if LOCKWREN_STALL_STACKS

namespace {

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings are true durations.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

// The loop thread's stacks during its stalls: a watcher thread notices a stall (no tick for a while)
// and signals the loop thread, whose handler records its own stack. The samples of the stall under
// way are kept as the longest stall's when the probe finds it so.
class StallStacks {
public:
    explicit StallStacks(qint64 afterMs) : afterNs_(afterMs * 1'000'000) {}
    ~StallStacks() { stop(); }

    // Must run on the thread to be sampled, since pthread_self() picks the target of the signals.
    void start()
    {
        stop();
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder now, not in the signal handler
        loop_ = pthread_self();
        currentCount_ = 0;
        longestCount_ = 0;
        lastTickNs_ = monotonicNs();
        StallStacks* none = nullptr;
        // The handler is static and finds its object through `active`, so one sampler at most can
        // run in the process. The one that loses here keeps running_ false: its stop() does
        // nothing and its print() reports no stacks.
        if (!active.compare_exchange_strong(none, this)) return; // another probe samples already
        struct sigaction action {};
        action.sa_handler = &StallStacks::onSignal;
        // SA_RESTART lets many system calls interrupted by the signal resume instead of failing
        // with EINTR in the code being measured.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, &previous_);
        running_ = true;
        watcher_ = std::thread([this] { watch(); });
    }
    // The order matters: once the watcher is joined no new signal is sent, and only then does the
    // previous handler come back. SIGPROF's default action would end the process. Calling this
    // again, or without a start, does nothing.
    void stop()
    {
        if (!running_) return;
        running_ = false;
        watcher_.join();
        sigaction(SIGPROF, &previous_, nullptr);
        active = nullptr;
    }
    // On the loop thread, at each tick: the stall that just ended is the longest so far or not.
    void ticked(bool longest)
    {
        if (longest) {
            // The acquire pairs with the handler's release, so the samples counted here are
            // completely written.
            const int count = std::min(currentCount_.load(std::memory_order_acquire), kSamples);
            std::copy_n(current_.begin(), count, longest_.begin());
            longestCount_ = count;
        }
        // Done for every tick, longest or not, so that the next stall starts with an empty set of
        // samples.
        currentCount_.store(0, std::memory_order_release);
        lastTickNs_.store(monotonicNs(), std::memory_order_release);
    }
    void print(qint64 stallStartMs) const
    {
        std::cerr << "longest stall began " << stallStartMs << " ms after start; " << longestCount_
                  << " stack(s) taken during it\n";
        // Keyed by the whole list of frames, so identical stacks fall together and are printed
        // once with their count.
        std::map<std::vector<void*>, int> stacks;
        for (int i = 0; i < longestCount_; ++i) {
            // Frames 0 and 1 are the handler and the signal's return trampoline.
            const Sample& sample = longest_[size_t(i)];
            if (sample.depth > 2)
                ++stacks[std::vector<void*>(sample.frames + 2, sample.frames + sample.depth)];
        }
        // The first frame is where the thread was; the others are return addresses, taken back into
        // their call.
        const auto call = [](const std::vector<void*>& frames, size_t i) {
            // A return address points behind its call and may already belong to the next source
            // line. With a return address of 0x1005, looking up 0x1004 lands inside the call
            // itself.
            return quintptr(frames[i]) - (i == 0 ? 0 : 1);
        };
        std::vector<quintptr> addresses;
        // The addresses of all stacks are gathered first, so that symbolize() can start one
        // process per module rather than one per frame. The same call() gives the keys for the
        // lookup below.
        for (const auto& stack : stacks)
            for (size_t i = 0; i < stack.first.size(); ++i)
                addresses.push_back(call(stack.first, i));
        const std::map<quintptr, QString> names = symbolize(addresses);
        for (const auto& [frames, count] : stacks) {
            std::cerr << "  " << count << " x\n";
            for (size_t i = 0; i < frames.size(); ++i)
                std::cerr << "    #" << i << ' ' << names.at(call(frames, i)).toStdString() << '\n';
        }
    }

private:
    static constexpr int kDepth = 64;
    static constexpr int kSamples = 64;
    struct Sample {
        int depth = 0;
        void* frames[kDepth];
    };

    // Runs on the loop thread in the middle of whatever it was doing, so it takes no lock and
    // writes into arrays that already exist. The count goes up last, after the sample is filled
    // in.
    static void onSignal(int)
    {
        StallStacks* self = active.load();
        if (!self) return;
        const int n = self->currentCount_.load(std::memory_order_relaxed);
        // A stall with more samples than fit keeps its first 64; at no less than 3 ms apart these
        // span at least 189 ms.
        if (n >= kSamples) return;
        Sample& sample = self->current_[size_t(n)];
        sample.depth = backtrace(sample.frames, kDepth);
        self->currentCount_.store(n + 1, std::memory_order_release);
    }
    void watch()
    {
        qint64 lastSampleNs = 0;
        while (running_) {
            timespec pause{0, 1'000'000};
            nanosleep(&pause, nullptr);
            const qint64 now = monotonicNs();
            // With a threshold of 10 ms, the first signal goes out once the last tick is more than
            // 10 ms old, and further ones at least 3 ms apart until a tick arrives. The loop wakes
            // about every millisecond to check.
            if (now - lastTickNs_.load(std::memory_order_acquire) > afterNs_ &&
                now - lastSampleNs >= 3'000'000) {
                pthread_kill(loop_, SIGPROF);
                lastSampleNs = now;
            }
        }
    }
    // "function at file:line [module]" for each address, through one addr2line per module.
    static std::map<quintptr, QString> symbolize(const std::vector<quintptr>& addresses)
    {
        std::map<quintptr, QString> names;
        std::map<QString, std::vector<std::pair<quintptr, quintptr>>> byModule; // address, offset
        for (const quintptr address : addresses) {
            // The insertion skips addresses already seen and leaves the plain hexadecimal address
            // as the name, which stays if any later step fails.
            if (!names.emplace(address, QStringLiteral("0x%1").arg(address, 0, 16)).second) continue;
            Dl_info info{};
            if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fbase) continue;
            QString module = QString::fromLocal8Bit(info.dli_fname);
            if (module.isEmpty() || !QFileInfo::exists(module)) module = QStringLiteral("/proc/self/exe");
            // A program linked at fixed addresses is looked up by the address itself. Shared
            // libraries and position-independent programs need the distance from their load base:
            // 0x7f0000001234 in a module loaded at 0x7f0000000000 becomes 0x1234.
            const bool absolute = static_cast<const Elf64_Ehdr*>(info.dli_fbase)->e_type == ET_EXEC;
            byModule[module].emplace_back(address, absolute ? address : address - quintptr(info.dli_fbase));
        }
        for (const auto& [module, offsets] : byModule) {
            // The flags ask for demangled names, with function and position on one line per
            // address, so that output line i belongs to offset i.
            QStringList arguments{QStringLiteral("-Cfpe"), module};
            for (const auto& [address, offset] : offsets)
                arguments << QStringLiteral("0x%1").arg(offset, 0, 16);
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"), arguments);
            if (!addr2line.waitForFinished(60'000)) continue;
            const QStringList lines = QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split('\n');
            const QString where = QStringLiteral("  [%1]").arg(QFileInfo(module).fileName());
            // Bounded by both lists, as the tool may give fewer lines than asked, or none.
            for (size_t i = 0; i < offsets.size() && qsizetype(i) < lines.size(); ++i)
                names[offsets[i].first] = lines[qsizetype(i)] + where;
        }
        return names;
    }

    static inline std::atomic<StallStacks*> active = nullptr;
    const qint64 afterNs_;
    pthread_t loop_{};
    struct sigaction previous_ {};
    std::atomic<bool> running_ = false;
    std::thread watcher_;
    std::atomic<qint64> lastTickNs_ = 0;
    std::atomic<int> currentCount_ = 0;
    // Filled by the handler during the stall under way; ticked() copies its used part to longest_,
    // which print() reads.
    std::array<Sample, kSamples> current_;
    std::array<Sample, kSamples> longest_;
    int longestCount_ = 0;
};

#else

// The same interface without effect, so that the probe needs no platform conditions of its own.
class StallStacks {
public:
    explicit StallStacks(qint64) {}
    void start() {}
    void stop() {}
    void ticked(bool) {}
    void print(qint64) const {}
};

#endif

StallProbe::StallProbe(std::chrono::milliseconds interval) : intervalMs_(int(interval.count()))
{
    // A coarse timer may fire some percent off its interval, which would show up as a false stall
    // or hide a real one.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs_);
    connect(&timer_, &QTimer::timeout, this, &StallProbe::tick);
    if (qEnvironmentVariableIsSet("LOCKWREN_STALL_STACKS")) {
        bool number = false;
        const int afterMs = qEnvironmentVariableIntValue("LOCKWREN_STALL_STACKS", &number);
        stacks_ = std::make_unique<StallStacks>(number && afterMs > 0 ? afterMs : 10);
    }
}

// Defined here, where StallStacks is complete, as the unique_ptr must be able to delete it.
StallProbe::~StallProbe() = default;

void StallProbe::start()
{
    longestMs_ = 0;
    longestAtMs_ = 0;
    clock_.start();
    lastMs_ = 0;
    if (stacks_) stacks_->start();
    timer_.start();
}

std::chrono::milliseconds StallProbe::stop()
{
    tick(); // a stall that lasts until now counts too
    timer_.stop();
    if (stacks_) {
        // Sampling ends before the printing, which waits for addr2line and would otherwise be
        // sampled as a stall itself.
        stacks_->stop();
        stacks_->print(longestAtMs_);
    }
    return longestStall();
}

void StallProbe::tick()
{
    const qint64 now = clock_.elapsed();
    // The interval is the gap expected anyway. With 5 ms, a last tick at 100 and this one at 165,
    // the stall is 60 ms and counts as begun at 100. An early tick gives a negative value, which
    // never beats the longest.
    const qint64 stall = now - lastMs_ - intervalMs_;
    const bool longest = stall > longestMs_;
    if (longest) {
        longestMs_ = stall;
        longestAtMs_ = lastMs_;
    }
    if (stacks_) stacks_->ticked(longest);
    lastMs_ = now;
}

} // namespace lockwren::test
