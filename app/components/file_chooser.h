#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "platform/state/provider_container.h"

// The system's file chooser, awaited like the dialogs: screens reach it through the provider below,
// which the start-up supplies with the real one and tests with a double, so that screens that ask
// for a file run offscreen.
namespace lockwren::app {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The path of the existing file the user chose to open, or none when cancelled. `nameFilters`
    // as the chooser shows them, e.g. "CSV (*.csv)".
    virtual QCoro::Task<std::optional<QString>> chooseFileToOpen(QString title, QStringList nameFilters) = 0;
    // The path the user chose to write to (the file may exist), or none when cancelled. The chooser
    // starts with `proposedName`.
    virtual QCoro::Task<std::optional<QString>> chooseFileToSave(QString title, QString proposedName) = 0;
    // The path of the existing folder the user chose, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title) = 0;
};

// The system's chooser (QFileDialog), window-modal over the active window, never a nested event loop.
class SystemFileChooser final : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseFileToOpen(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<QString>> chooseFileToSave(QString title, QString proposedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString title) override;
};

// Supplied at start-up.
extern const state::Provider<std::shared_ptr<FileChooser>> fileChooserProvider;

} // namespace lockwren::app
