#pragma once

#include <QImage>

#include <deque>
#include <optional>
#include <stdexcept>

#include "app/components/camera_frames.h"
#include "app/components/file_chooser.h"

// Doubles of the file chooser and the camera for screens driven offscreen: install them with
// fileChooserProvider.overrideWithValue(...) and cameraFramesProvider.overrideWithValue(...).
namespace lockwren::testing {

// Answers from the list the test fills (none once it is empty) and keeps what it was asked.
class FakeFileChooser final : public app::FileChooser {
public:
    std::deque<std::optional<QString>> answers;
    QStringList titles;
    QList<QStringList> filters;

    QCoro::Task<std::optional<QString>> chooseFileToOpen(QString title, QStringList nameFilters) override
    {
        titles << title;
        filters << nameFilters;
        std::optional<QString> answer = nextAnswer();
        co_return answer;
    }

    // Save answers, in order; a chooser that fails throws instead when `saveFails` is set.
    std::deque<std::optional<QString>> saveAnswers;
    QStringList proposedNames;
    bool saveFails = false;

    QCoro::Task<std::optional<QString>> chooseFileToSave(QString title, QString proposedName) override
    {
        titles << title;
        proposedNames << proposedName;
        if (saveFails) throw std::runtime_error("the chooser failed");
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        co_return answer;
    }

    // Folders are answered from the same queue; their titles are recorded too.
    QCoro::Task<std::optional<QString>> chooseFolder(QString title) override
    {
        titles << title;
        std::optional<QString> answer = nextAnswer();
        co_return answer;
    }

private:
    std::optional<QString> nextAnswer()
    {
        if (answers.empty()) return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A camera whose frames the test hands in; they reach the screen only while it is started.
class FakeCameraFrames final : public app::CameraFrames {
public:
    bool camera = true;
    bool started = false;

    bool hasCamera() const override { return camera; }
    void start() override { started = camera; }
    void stop() override { started = false; }

    void show(const QImage& frame)
    {
        if (started) Q_EMIT frameReady(frame);
    }
};

} // namespace lockwren::testing
