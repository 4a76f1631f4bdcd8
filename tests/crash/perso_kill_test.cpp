// The personal vault under SIGKILL: the fake personal server and two devices of one vault run as
// processes of their own; the devices are killed at moments drawn from a seeded schedule and
// started again, then both synchronise and the end state is checked against what they
// acknowledged. LOCKWREN_KILLS sets the number of kills (12 by default), LOCKWREN_KILL_SEED the
// seed (a fresh one, printed, by default).

#include "core/utils/json_parse.h"
#include "tests/crash/perso_kill_checks.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <random>

namespace lockwren::testing {
namespace {

using KillClock = std::chrono::steady_clock;

TEST(KillSchedule, TheSeedGivesTheScheduleBack)
{
    const auto first = killSchedule(42, 20);
    EXPECT_EQ(first, killSchedule(42, 20));
    EXPECT_NE(first, killSchedule(43, 20));
    ASSERT_EQ(first.size(), 20u);
    int afterOpen = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].device, 1 + static_cast<int>(i % 2));
        EXPECT_GE(first[i].delayMs, 0);
        EXPECT_LE(first[i].delayMs, 3000);
        afterOpen += first[i].afterOpen ? 1 : 0;
    }
    EXPECT_GT(afterOpen, 0);
    EXPECT_LT(afterOpen, 20);
}

TEST(KillChecks, ALostOrOlderAcknowledgedEditAndATwiceCreatedIdAreFaults)
{
    const auto edit = [](std::string id, std::int64_t seq, std::string_view code) {
        return AcknowledgedEdit{
            .id = std::move(id), .seq = seq, .hash = killEditHash(killEditName(1, seq), code)};
    };
    const std::string journal = journalLine(edit("1_0", 5, "11")) + journalLine(edit("1_1", 6, "22")) +
                                journalLine(edit("1_0", 7, "33")) + "1_2 8 cut-by-a-ki";
    const auto read = readJournal(journal);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].seq, 7);

    struct Case {
        const char* what;
        std::map<std::string, FinalCode> codes;
        std::size_t faults;
    };
    const Case cases[] = {
        {"as acknowledged", {{"1_0", {"d1-7", "33"}}, {"1_1", {"d1-6", "22"}}}, 0},
        {"edited later", {{"1_0", {"d1-9", "44"}}, {"1_1", {"d1-6", "22"}}}, 0},
        {"missing", {{"1_0", {"d1-7", "33"}}}, 1},
        {"an older edit", {{"1_0", {"d1-5", "11"}}, {"1_1", {"d1-6", "22"}}}, 1},
        {"other values", {{"1_0", {"d1-7", "34"}}, {"1_1", {"d2-6", "22"}}}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lostAcknowledgedEdits(1, read, c.codes).size(), c.faults) << c.what;
    EXPECT_EQ(idsCreatedTwice({"1_0", "2_0", "1_1", "1_0", "1_0"}), std::vector<std::string>{"1_0"});
    EXPECT_TRUE(idsCreatedTwice({"1_0", "2_0"}).empty());
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

std::uint64_t killSeed()
{
    bool ok = false;
    const auto value = qEnvironmentVariable("LOCKWREN_KILL_SEED").toULongLong(&ok);
    return ok ? value : std::random_device{}() * 65536ULL + std::random_device{}() % 65536;
}

// The processes of one run, in a temporary folder.
class KillRun {
public:
    explicit KillRun(std::uint64_t seed) : seed_(seed)
    {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("LOCKWREN_KILL_SERVER_CERT", dir_.filePath("server.pem"));
        // A device ends by its exit in --setup and --final: its leaks are the unit tests' concern.
        if (environment_.contains("ASAN_OPTIONS"))
            environment_.insert("ASAN_OPTIONS", environment_.value("ASAN_OPTIONS") + ":detect_leaks=0");
        server_.setProcessEnvironment(environment_);
        server_.start(LOCKWREN_KILL_SERVER, {dir_.filePath("server.pem")});
    }
    ~KillRun()
    {
        for (auto& device : running_)
            if (device) stop(*device);
        stop(server_);
    }

    // The server's origin, once it listens.
    std::string waitForServer()
    {
        while (!server_.canReadLine())
            if (!server_.waitForReadyRead(60'000)) return {};
        const QByteArray line = server_.readLine().trimmed();
        if (!line.startsWith("port ")) return {};
        origin_ = "https://127.0.0.1:" + line.mid(5).toStdString();
        return origin_;
    }

    std::unique_ptr<QProcess> startDevice(int device, QStringList extra)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        const QString index = QString::number(device);
        QStringList arguments{"--server",   QString::fromStdString(origin_),
                              "--dir",      dir_.filePath("device" + index),
                              "--device",   index,
                              "--journal",  journalPath(device),
                              "--identity", dir_.filePath("identity"),
                              "--seed",     QString::number(seed_),
                              "--run",      QString::number(++runs_[device])};
        arguments += extra;
        process->start(LOCKWREN_KILL_DEVICE, arguments);
        return process;
    }

    // Runs a device with the `extra` arguments (its mode) to its end; its failure text, or empty.
    std::string runToEnd(int device, QStringList extra)
    {
        const auto process = startDevice(device, std::move(extra));
        if (!process->waitForFinished(180'000)) {
            stop(*process);
            return "device " + std::to_string(device) + " did not end";
        }
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) return {};
        return "device " + std::to_string(device) +
               " failed: " + process->readAllStandardError().toStdString();
    }

    QString journalPath(int device) const { return dir_.filePath("journal" + QString::number(device)); }
    QString reportPath(int device) const { return dir_.filePath("report" + QString::number(device)); }
    std::array<std::unique_ptr<QProcess>, 2>& running() { return running_; }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(30'000);
    }

private:
    QTemporaryDir dir_;
    std::uint64_t seed_;
    QProcessEnvironment environment_;
    QProcess server_;
    std::string origin_;
    std::map<int, int> runs_;
    std::array<std::unique_ptr<QProcess>, 2> running_;
};

// What the kill rounds saw.
struct KillTally {
    int kills = 0;
    int killsAfterOpen = 0;
    int opens = 0;
};

// Runs both devices side by side, killing each on its share of the schedule; the first fault
// (a device that ended by itself or never opened), or empty.
std::string runKillRounds(KillRun& run, const std::vector<ScheduledKill>& schedule, KillTally& tally)
{
    struct Slot {
        std::deque<ScheduledKill> kills;
        bool opened = false;
        KillClock::time_point since;
        QByteArray output;
    };
    std::array<Slot, 2> slots;
    for (const auto& kill : schedule)
        slots[kill.device - 1].kills.push_back(kill);
    const auto deadline = [](const Slot& slot) {
        return slot.since + std::chrono::milliseconds(slot.kills.front().delayMs);
    };
    while (!slots[0].kills.empty() || !slots[1].kills.empty()) {
        for (int i = 0; i < 2; ++i) {
            auto& slot = slots[i];
            auto& process = run.running()[i];
            if (slot.kills.empty()) continue;
            if (!process) {
                process = run.startDevice(i + 1, {});
                slot.opened = false;
                slot.output.clear();
                slot.since = KillClock::now();
            }
            slot.output += process->readAllStandardOutput();
            if (!slot.opened && slot.output.contains("open\n")) {
                slot.opened = true;
                ++tally.opens;
                if (slot.kills.front().afterOpen) slot.since = KillClock::now();
            }
            if (process->state() == QProcess::NotRunning || process->waitForFinished(0))
                return "device " + std::to_string(i + 1) +
                       " ended by itself: " + process->readAllStandardError().toStdString();
            const bool armed = !slot.kills.front().afterOpen || slot.opened;
            if (!armed && KillClock::now() - slot.since > std::chrono::seconds(120))
                return "device " + std::to_string(i + 1) + " did not open its vault";
            if (armed && KillClock::now() >= deadline(slot)) {
                KillRun::stop(*process);
                process.reset();
                ++tally.kills;
                tally.killsAfterOpen += slot.kills.front().afterOpen ? 1 : 0;
                slot.kills.pop_front();
            }
        }
        for (auto& process : run.running())
            if (process) process->waitForReadyRead(5);
        QThread::msleep(5);
    }
    return {};
}

Json readReport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    return parseJson(file.readAll().toStdString());
}

std::string readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(PersoVaultKills, EveryKillLeavesOneLogAndEveryAcknowledgedEdit)
{
    const std::uint64_t seed = killSeed();
    const int kills = envInt("LOCKWREN_KILLS", 12);
    std::cout << "kill schedule: seed " << seed << ", " << kills
              << " kills (replay: LOCKWREN_KILL_SEED=" << seed << " LOCKWREN_KILLS=" << kills << ")"
              << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));

    KillRun run(seed);
    ASSERT_FALSE(run.waitForServer().empty()) << "the server did not start";
    for (int device : {1, 2}) {
        const auto failure = run.runToEnd(device, {"--setup"});
        ASSERT_TRUE(failure.empty()) << failure;
    }

    KillTally tally;
    const auto fault = runKillRounds(run, killSchedule(seed, kills), tally);
    ASSERT_TRUE(fault.empty()) << fault;
    EXPECT_EQ(tally.kills, kills);

    // Both devices synchronise cleanly, twice each in turn. A device killed after it wrote a log
    // with a hole (another device's upload took an index between its download and its upload) and
    // before its status report tells the server of the hole only at its next synchronisation; the
    // other device sends that event again at its own next one, and the first fetches it at the one
    // after. The second round also brings each device the other's last events.
    for (int device : {1, 2, 1, 2}) {
        const auto failure = run.runToEnd(device, {"--final", run.reportPath(device)});
        ASSERT_TRUE(failure.empty()) << failure;
    }

    const Json reports[] = {readReport(run.reportPath(1)), readReport(run.reportPath(2))};
    std::size_t acknowledged = 0;
    for (int device : {1, 2}) {
        const Json& report = reports[device - 1];
        SCOPED_TRACE("device " + std::to_string(device));
        ASSERT_TRUE(report.contains("codes")) << "no report";
        EXPECT_EQ(report["queue"], 0);
        EXPECT_TRUE(report["differing"].empty()) << "log and server differ at " << report["differing"].dump();
        EXPECT_EQ(report["logSize"], report["serverIndexes"].size());
        EXPECT_EQ(report["serverIndexes"], reports[0]["serverIndexes"]);
        const auto& indexes = report["serverIndexes"];
        for (std::size_t i = 0; i < indexes.size(); ++i)
            EXPECT_EQ(indexes[i], static_cast<std::int64_t>(i)) << "the server's indexes have a gap";
        std::vector<std::string> creationIds;
        for (const auto& creation : report["creations"])
            creationIds.push_back(creation[1].get<std::string>());
        const auto twice = idsCreatedTwice(creationIds);
        std::string twiceCreations;
        for (const auto& creation : report["creations"])
            if (std::find(twice.begin(), twice.end(), creation[1].get<std::string>()) != twice.end())
                twiceCreations += creation.dump() + " ";
        EXPECT_TRUE(twice.empty()) << "element ids created twice ([index, id, name]): " << twiceCreations;

        std::map<std::string, FinalCode> codes;
        for (const auto& [id, values] : report["codes"].items())
            codes[id] = {values[0].get<std::string>(), values[1].get<std::string>()};
        const auto journal = readJournal(readText(run.journalPath(device)));
        acknowledged += journal.size();
        EXPECT_EQ(lostAcknowledgedEdits(device, journal, codes), std::vector<std::string>{});
    }
    EXPECT_EQ(reports[0]["codes"], reports[1]["codes"]);
    std::cout << tally.kills << " kills (" << tally.killsAfterOpen << " after the vault opened), "
              << tally.opens << " opens, " << acknowledged << " acknowledged edits, "
              << reports[0]["serverIndexes"].size() << " events" << std::endl;
}

} // namespace
} // namespace lockwren::testing
