/*
 * Checks the file chooser and camera seen through the app's interfaces, first with the real system
 * chooser and then with test doubles. The real chooser is driven as a user would: its dialog is
 * found among the top-level windows, accepted or rejected, and the pending task is then run to its
 * answer. The doubles are installed as provider overrides and reached through the container, the
 * way a screen reaches them.
 */
#include "app/components/file_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/qstring_print.h"
#include "tests/app/support/file_and_camera_doubles.h"
#include "tests/support/event_loop.h"

namespace lockwren::testing::file_chooser_test {
namespace {

// Finds the chooser by its object name among the application's windows, or gives null. Only a
// visible one counts, so a closed dialog still waiting for deletion is not taken for an open one.
QFileDialog* openChooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget);
            dialog && dialog->objectName() == QStringLiteral("fileChooser") && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(FileChooser, TheSystemChooserAnswersTheChosenFileOrNoneWithoutANestedLoop)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file has to exist on disk: a dialog opening a file refuses to accept a name it cannot
    // find.
    const QString path = folder.filePath(QStringLiteral("export.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        bool accept;
        std::optional<QString> expected;
    };
    const Case cases[] = {{true, path}, {false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        app::SystemFileChooser chooser;
        auto choosing = chooser.chooseFileToOpen(QStringLiteral("Import"), {QStringLiteral("CSV (*.csv)")});
        // The call returned to this test's loop with the chooser open.
        QFileDialog* dialog = openChooser();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("CSV (*.csv)")});
        if (c.accept) {
            dialog->setDirectory(folder.path());
            dialog->selectFile(path);
            // The cast is needed because accept() is protected in QFileDialog but public in
            // QDialog; being virtual, it still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the file
        } else {
            dialog->reject();
        }
        // The task is finished only after the dialog has been answered, as nobody would close the
        // dialog while the task runs.
        EXPECT_EQ(runTask(std::move(choosing)), c.expected);
        QTest::qWait(1); // the chooser's deferred deletion
        EXPECT_EQ(openChooser(), nullptr);
    }
}

TEST(FileChooser, ScreensReachTheInstalledDoubles)
{
    auto chooser = std::make_shared<FakeFileChooser>();
    // One answer for each call below, in order: a path for the first, none for the second.
    chooser->answers = {QStringLiteral("/tmp/a.csv"), std::nullopt};
    auto camera = std::make_shared<FakeCameraFrames>();
    state::ProviderContainer container({app::fileChooserProvider.overrideWithValue(chooser),
                                        app::cameraFramesProvider.overrideWithValue(camera)});
    const auto installed = container.read(app::fileChooserProvider);
    EXPECT_EQ(runTask(installed->chooseFileToOpen(QStringLiteral("Import"), {})),
              QStringLiteral("/tmp/a.csv"));
    EXPECT_EQ(runTask(installed->chooseFileToOpen(QStringLiteral("Import"), {})), std::nullopt);
    EXPECT_EQ(chooser->titles.size(), 2);

    // Frames reach a screen only between start and stop.
    const auto frames = container.read(app::cameraFramesProvider);
    int seen = 0;
    QObject::connect(frames.get(), &app::CameraFrames::frameReady, [&](const QImage&) { ++seen; });
    QImage frame(4, 4, QImage::Format_RGB32);
    camera->show(frame);
    frames->start();
    camera->show(frame);
    frames->stop();
    camera->show(frame);
    // Three frames were sent, before the start, between start and stop, and after the stop; only
    // the middle one arrives.
    EXPECT_EQ(seen, 1);

    // Without a camera (the start-up's source in this build), nothing starts.
    app::NoCameraFrames none;
    EXPECT_FALSE(none.hasCamera());
}

} // namespace
} // namespace lockwren::testing::file_chooser_test
