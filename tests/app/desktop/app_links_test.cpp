#include "app/desktop/app_links.h"
#include "app/desktop/desktop_app.h"
#include "tests/app/qstring_print.h"
#include "tests/support/event_loop.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lockwren::testing::app_links_test {
namespace {

using app::SingleInstance;

TEST(AppLinks, OnlyLockwrenLinksOfBoundedSizeAreTaken)
{
    struct Case {
        QString argument;
        bool taken;
    };
    const Case cases[] = {
        {"lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH", true},
        {"lockwren:contact-protocol?code=x", true},
        {"https://lockwren.com", false},
        {"--platform", false},
        {"file:///etc/passwd", false},
        {"lockwren://" + QString(9000, u'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.left(60).toStdString());
        EXPECT_EQ(app::appLinkFrom(c.argument).has_value(), c.taken);
    }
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
    const QString folder = app::instanceSocketFolder();
    EXPECT_EQ(folder, runtime.path() + "/lockwren");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A folder that others may enter is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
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
    ASSERT_TRUE(processEventsUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), link);

    SingleInstance third(path);
    EXPECT_EQ(third.claim(std::nullopt), SingleInstance::Role::forwarded);
    ASSERT_TRUE(processEventsUntil([&] { return activations == 1; }));

    // Something that is not a link is dropped.
    QLocalSocket stranger;
    stranger.connectToServer(path);
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("file:///etc/passwd\n");
    stranger.waitForBytesWritten(1000);
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(received.size(), 1u);
}

TEST(AppLinks, ALeftoverSocketFileIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("instance");
    {
        QFile leftover(path);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_EQ(instance.claim(QUrl("lockwren://x")), SingleInstance::Role::primary);
}

} // namespace
} // namespace lockwren::testing::app_links_test
