/*
 * Follows a lockwren link from a launch's arguments to the one running instance: recognising and
 * wiping it, finding a private folder for the socket, claiming socket and lock, and handing over.
 * claim() settles the role of a launch; a primary listens and reports later launches by signals.
 * Those signals arrive only when the primary's event loop turns, so the tests wait with
 * processEventsUntil before they look. Where a process of its own matters, for its arguments, its
 * open files or its wait on the lock, the small client program is started and its exit code or
 * printed role is read.
 */
#include "app/desktop/app_links.h"
#include "app/desktop/desktop_app.h"
#include "tests/app/qstring_print.h"
#include "tests/support/event_loop.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lockwren::testing::app_links_test {
namespace {

using app::SingleInstance;

TEST(AppLinks, OnlyLockwrenLinksOfBoundedSizeAreTaken)
{
    struct Case {
        QString argument;
        bool taken;
    };
    // The scheme decides, with or without the slashes after it. The last case has the right scheme
    // but is 9011 characters long, over the size limit.
    const Case cases[] = {
        {"lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH", true},
        {"lockwren:contact-protocol?code=x", true},
        {"https://lockwren.com", false},
        {"--platform", false},
        {"file:///etc/passwd", false},
        {"lockwren://" + QString(9000, u'a'), false},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters, so that the oversized case does not flood the output of a failure.
        SCOPED_TRACE(c.argument.left(60).toStdString());
        EXPECT_EQ(app::appLinkFrom(c.argument).has_value(), c.taken);
    }
    // Options before the link are passed over; it need not be the first argument.
    EXPECT_EQ(app::appLinkInArguments({"lockwren_app", "-x", "lockwren://backup-protocol?code=1"}),
              QUrl("lockwren://backup-protocol?code=1"));
    // The program's own name is never read as a link.
    EXPECT_EQ(app::appLinkInArguments({"lockwren://a"}), std::nullopt);
}

TEST(AppLinks, TheSocketFolderIsTheUsersAlone)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Nothing in the test creates this folder, yet stat() finds it below: the call makes it, with
    // mode 0700.
    const QString folder = app::instanceSocketFolder();
    EXPECT_EQ(folder, runtime.path() + "/lockwren");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A folder that others may enter is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The answer is empty, not some other folder, so a caller has to be ready for having no socket
    // folder at all.
    EXPECT_EQ(app::instanceSocketFolder(), QString());
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(AppLinks, ASecondLaunchForwardsItsLinkAndEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    SingleInstance first(path);
    ASSERT_EQ(first.claim(std::nullopt), SingleInstance::Role::primary);
    std::vector<QUrl> received;
    int activations = 0;
    QObject::connect(&first, &SingleInstance::linkReceived,
                     [&](const QUrl& link) { received.push_back(link); });
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    // The later launches run as programs of their own, as the desktop starts them.
    const QUrl link("lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH");
    QProcess second;
    second.setProgram(QStringLiteral(LOCKWREN_APP_LINK_CLIENT));
    second.setArguments({path, link.toString()});
    second.start();
    // The first instance accepts and reads the connection in this process's event loop, so the
    // loop has to turn while the child runs. A wait that only blocked would leave the child
    // without its partner.
    ASSERT_TRUE(processEventsUntil([&] { return second.state() == QProcess::NotRunning; }));
    // The client ends with 0 when it handed its link over and 1 when it became the running
    // instance.
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), link);

    SingleInstance third(path);
    // Without a link there is still something to hand over: the running instance gets
    // activationRequested in place of linkReceived.
    EXPECT_EQ(third.claim(std::nullopt), SingleInstance::Role::forwarded);
    ASSERT_TRUE(processEventsUntil([&] { return activations == 1; }));

    // Something that is not a link is dropped.
    QLocalSocket stranger;
    stranger.connectToServer(path);
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("file:///etc/passwd\n");
    stranger.waitForBytesWritten(1000);
    // The condition is never true, so this simply turns the loop for 50 ms. The expected outcome
    // is that nothing happens, and a wrongly accepted line needs time to show.
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(received.size(), 1u);
}

// What every local user reads of a process's arguments.
QByteArray commandLineOf(qint64 pid)
{
    // Linux reads this file from the process's own memory, the arguments parted by zero bytes, so
    // overwriting argv in the process changes what is read here. A process that is gone gives an
    // empty array.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AppLinks, ALaunchByLinkDoesNotLeaveTheLinkInItsArguments)
{
    const QByteArray secret = "c2WbwnM6GQipjZ6fHo65lDJuQeKfu5Whsc";
    const QUrl link("lockwren://browser-setup?authorizationId=42&secretKey=" + secret + "&name=Browser");
    // The wipe must happen in either role, so the launch is tried once with no instance running
    // and once with one to forward to.
    for (const bool anotherRuns : {false, true}) {
        SCOPED_TRACE(anotherRuns ? "forwarding launch" : "first launch");
        QTemporaryDir dir;
        const QString path = dir.filePath("instance");
        std::optional<SingleInstance> running;
        std::vector<QUrl> received;
        if (anotherRuns) {
            running.emplace(path);
            ASSERT_EQ(running->claim(std::nullopt), SingleInstance::Role::primary);
            QObject::connect(&*running, &SingleInstance::linkReceived,
                             [&](const QUrl& taken) { received.push_back(taken); });
        }
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without the hold the client would exit right after claim(), and its command line could
        // no longer be read.
        environment.insert(QStringLiteral("APP_LINK_CLIENT_HOLD"), QStringLiteral("1"));
        launch.setProcessEnvironment(environment);
        launch.setProgram(QStringLiteral(LOCKWREN_APP_LINK_CLIENT));
        launch.setArguments({path, link.toString()});
        launch.start();
        // The role is printed after claim(), and the link is taken from the arguments before that,
        // so once this line is here the wipe is done.
        ASSERT_TRUE(processEventsUntil([&] { return launch.canReadLine(); }));
        EXPECT_EQ(launch.readLine().trimmed(), anotherRuns ? "forwarded" : "primary");

        // The process runs, past its hand-over or as the running instance: its name and the
        // socket's path are still there, the link is gone.
        const QByteArray commandLine = commandLineOf(launch.processId());
        EXPECT_TRUE(commandLine.startsWith(LOCKWREN_APP_LINK_CLIENT)) << commandLine.toStdString();
        EXPECT_TRUE(commandLine.contains(QFile::encodeName(path)));
        // Two searches, because a partial wipe could leave either end: the first finds a remaining
        // tail with the key, the second a remaining beginning.
        EXPECT_FALSE(commandLine.contains(secret));
        EXPECT_FALSE(commandLine.contains("lockwren:"));
        // The client reads its input until the end, so closing the channel lets it exit.
        launch.closeWriteChannel();
        ASSERT_TRUE(processEventsUntil([&] { return launch.state() == QProcess::NotRunning; }));
        EXPECT_EQ(launch.exitCode(), anotherRuns ? 0 : 1);
        if (anotherRuns) {
            ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
            // Wiping the arguments must not damage the link that was taken from them: it arrives
            // whole.
            EXPECT_EQ(received.front(), link);
        }
    }
}

TEST(AppLinks, TakingTheLinkWipesEveryArgumentThatHoldsOne)
{
    // Writable strings stand for the arguments, as the call overwrites them in place and the test
    // looks at the same buffers afterwards.
    std::string program = "lockwren_app";
    std::string option = "-style=fusion";
    std::string first = "lockwren://browser-setup?authorizationId=1&secretKey=k1&name=A";
    // Too long to be accepted as a link and in capitals, yet it may hold a key and has to be wiped
    // as well.
    std::string unreadable = "LOCKWREN://" + std::string(9000, 'k');
    std::string second = "lockwren://device-protocol?code=x";
    char* argv[] = {program.data(), option.data(), unreadable.data(), first.data(), second.data(), nullptr};
    const auto link = app::takeAppLinkFromArguments(5, argv);
    // The oversized argument is skipped and the first acceptable link wins; the second one is
    // wiped but not returned.
    EXPECT_EQ(link, QUrl("lockwren://browser-setup?authorizationId=1&secretKey=k1&name=A"));
    EXPECT_STREQ(argv[0], "lockwren_app");
    EXPECT_STREQ(argv[1], "-style=fusion");
    // The length of each string stays as it was, so the comparison shows that every byte was
    // overwritten and not just the first one.
    for (const std::string* wiped : {&unreadable, &first, &second})
        EXPECT_EQ(*wiped, std::string(wiped->size(), '\0'));
    EXPECT_EQ(app::takeAppLinkFromArguments(1, argv), std::nullopt);
}

// Sets an environment variable, or removes it for a null value, until the end of the scope.
class EnvironmentValue {
public:
    // wasSet_ keeps a variable that was set but empty apart from one that did not exist, which
    // old_ alone might not show. Both are read before the body changes anything.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        // Null and empty differ here: QByteArray() removes the variable, while an empty value that
        // is not null sets it to nothing.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (wasSet_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    bool wasSet_;
    QByteArray old_;
};

TEST(AppLinks, WithoutARuntimeFolderTheInstancesMeetInTheFilesFolder)
{
    QTemporaryDir temporary;
    QTemporaryDir data;
    ASSERT_TRUE(temporary.isValid() && data.isValid());
    // No runtime folder for the session, and the fallback folders of the temporary folder are
    // refused: here they are no folders, as refused as when someone else made them first.
    const EnvironmentValue runtime("XDG_RUNTIME_DIR", QByteArray());
    const EnvironmentValue tmp("TMPDIR", QFile::encodeName(temporary.path()));
    const EnvironmentValue files("XDG_DATA_HOME", QFile::encodeName(data.path()));
    for (const QString& name :
         {QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name),
          QStringLiteral("lockwren-") + QString::number(::getuid())}) {
        // The plain file stays on disk after this object closes it, and a folder of that name can
        // then no longer be made or entered.
        QFile taken(temporary.filePath(name));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(app::instanceSocketFolder(), QString());

    // On Linux this location lies under XDG_DATA_HOME, so the test stays within its own temporary
    // folder.
    const QString filesFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString socket = SingleInstance::defaultSocketPath();
    EXPECT_EQ(QFileInfo(socket).path(), filesFolder);
    EXPECT_EQ(QFileInfo(SingleInstance::defaultLockPath()).path(), filesFolder);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(filesFolder).constData(), &info), 0);
    // The socket now lies among the application's files, so this folder needs the same closed mode
    // as a runtime folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    SingleInstance first(socket, SingleInstance::defaultLockPath());
    ASSERT_EQ(first.claim(std::nullopt), SingleInstance::Role::primary);
    std::vector<QUrl> received;
    QObject::connect(&first, &SingleInstance::linkReceived,
                     [&](const QUrl& link) { received.push_back(link); });
    // The paths are asked for anew, as a later launch would do. If they came out differently, the
    // two instances would never meet.
    SingleInstance second(SingleInstance::defaultSocketPath(), SingleInstance::defaultLockPath());
    EXPECT_EQ(second.claim(QUrl("lockwren://device-protocol?code=1")), SingleInstance::Role::forwarded);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), QUrl("lockwren://device-protocol?code=1"));
}

TEST(AppLinks, ALaunchThatCannotReachTheInstanceHoldingTheLockEnds)
{
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString lock = dir.filePath("instance.lock");
    const QString socket = dir.filePath("instance");
    // The running instance holds the lock but could not listen.
    std::optional<SingleInstance> silent;
    // With an empty socket path it cannot listen, but it still takes the lock and keeps it for as
    // long as it exists.
    silent.emplace(QString(), lock);
    EXPECT_EQ(silent->claim(std::nullopt), SingleInstance::Role::failed);
    SingleInstance later(socket, lock);
    // The lock is taken and nobody answers on the socket, so after at most the given 100 ms the
    // launch gives up and its link goes nowhere.
    EXPECT_EQ(later.claim(QUrl("lockwren://x"), 100ms), SingleInstance::Role::alreadyRunning);
    // The launch must not start listening either, or two instances would work on the same files.
    EXPECT_FALSE(QFileInfo::exists(socket));

    // The lock goes with its instance; the next launch runs, and the one after reaches it.
    silent.reset();
    SingleInstance next(socket, lock);
    EXPECT_EQ(next.claim(std::nullopt, 100ms), SingleInstance::Role::primary);
    SingleInstance after(socket, lock);
    EXPECT_EQ(after.claim(std::nullopt, 100ms), SingleInstance::Role::forwarded);
}

// Whether the process has the file open.
bool hasOpen(qint64 pid, const QString& path)
{
    // The links under /proc name real paths, so symbolic links on the way to the file are resolved
    // first; otherwise the comparison could miss.
    const std::filesystem::path target = QFile::encodeName(QFileInfo(path).canonicalFilePath()).toStdString();
    // With an error code a process that has not started yet gives an empty listing, and so false,
    // where the other overload would throw.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (std::filesystem::read_symlink(entry.path(), error) == target) return true;
    return false;
}

// The instance's quit may take minutes to lock the vaults: a launch meanwhile is not handed to the
// ending instance, which would drop it, but waits for the process to end and runs in its place.
TEST(AppLinks, ALaunchWhileTheInstanceEndsRunsOnceItHasEnded)
{
    for (const QString& link :
         {QStringLiteral("lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH"), QString()}) {
        SCOPED_TRACE(link.isEmpty() ? "launch without link" : "launch by link");
        QTemporaryDir dir;
        const QString socket = dir.filePath("instance");
        const QString lock = dir.filePath("instance.lock");
        std::optional<SingleInstance> ending;
        ending.emplace(socket, lock);
        ASSERT_EQ(ending->claim(std::nullopt), SingleInstance::Role::primary);
        // Counts both signals, since the launch without a link would show as an activation.
        int taken = 0;
        QObject::connect(&*ending, &SingleInstance::linkReceived, [&] { ++taken; });
        QObject::connect(&*ending, &SingleInstance::activationRequested, [&] { ++taken; });
        // The instance still holds its socket and lock from here on, but no longer accepts what
        // launches bring.
        ending->markEnding();

        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APP_LINK_CLIENT_HOLD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("APP_LINK_CLIENT_LOCK"), lock);
        launch.setProcessEnvironment(environment);
        launch.setProgram(QStringLiteral(LOCKWREN_APP_LINK_CLIENT));
        launch.setArguments(link.isEmpty() ? QStringList{socket} : QStringList{socket, link});
        launch.start();
        // Answered that the instance ends, the launch waits on its lock for as long as it runs.
        ASSERT_TRUE(
            processEventsUntil([&] { return launch.canReadLine() || hasOpen(launch.processId(), lock); }));
        // The wait above also ends on a printed line, so a launch that ran too early is caught at
        // once. These 300 ms then show that it keeps waiting while the lock is held.
        processEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(launch.canReadLine());

        // Destroying the instance frees the lock, which is what the waiting launch needs to claim
        // the role for itself.
        ending.reset();
        ASSERT_TRUE(processEventsUntil([&] { return launch.canReadLine(); }));
        EXPECT_EQ(launch.readLine().trimmed(), "primary");
        // The ending instance reported neither a link nor an activation, so nothing was lost in
        // it.
        EXPECT_EQ(taken, 0);
        launch.closeWriteChannel();
        ASSERT_TRUE(processEventsUntil([&] { return launch.state() == QProcess::NotRunning; }));
    }
}

// The system accepts a launch's connection until the instance's process is gone: one that no turn of
// the event loop read is answered on the way out, so that the launch runs after it.
TEST(AppLinks, ALaunchNoEventLoopReadIsAnsweredThatTheInstanceEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    std::optional<SingleInstance> running;
    running.emplace(path);
    ASSERT_EQ(running->claim(std::nullopt), SingleInstance::Role::primary);
    int taken = 0;
    QObject::connect(&*running, &SingleInstance::linkReceived, [&] { ++taken; });

    QLocalSocket late;
    late.connectToServer(path);
    // This succeeds although the event loop has not turned since claim(): the system completes the
    // connection by itself. The waits here block on the socket alone and so leave the instance's
    // side unread.
    ASSERT_TRUE(late.waitForConnected(1000));
    late.write("lockwren://device-protocol?code=1\n");
    ASSERT_TRUE(late.waitForBytesWritten(1000));
    running.reset();
    // Goes on until a whole line is there, as the answer may come in pieces. A timeout or a closed
    // connection ends the loop too, and the comparison below then fails.
    while (!late.canReadLine() && late.waitForReadyRead(1000)) {
    }
    EXPECT_EQ(late.readLine(), "ending\n");
    EXPECT_EQ(taken, 0);
}

TEST(AppLinks, ALeftoverSocketFileIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    {
        // A plain file takes the place of a socket left behind: the path exists but nobody
        // listens, so its existence alone must not count as a running instance. The inner scope
        // closes the file before claim().
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_EQ(instance.claim(QUrl("lockwren://x")), SingleInstance::Role::primary);
}

} // namespace
} // namespace lockwren::testing::app_links_test
