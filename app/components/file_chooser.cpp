/*
 * Asks the user for a file or folder through QFileDialog without blocking the event loop. Each
 * request configures a fresh dialog, then hands it to one shared coroutine that opens it, waits
 * for it to finish, reads the choice and disposes of it. Cancelling gives no path.
 */
#include "app/components/file_chooser.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace lockwren::app {

namespace {

// The dialog's answer once it closed: its first selected file when accepted.
QCoro::Task<std::optional<QString>> chosenFile(QPointer<QFileDialog> dialog)
{
    // open() returns at once. The wait on finished is set up before control goes back to the event
    // loop, so the user's answer cannot come in between.
    dialog->open();
    auto closing = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await std::move(closing);
    // The dialog may be a child of a window that is destroyed during the wait. The QPointer is
    // then null, and there is nothing left to read or delete.
    if (!dialog) co_return std::nullopt;
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    // Deletion is deferred because this code may be running inside the dialog's own finished
    // signal.
    dialog->deleteLater();
    co_return chosen;
}

QPointer<QFileDialog> newFileDialog(const QString& title, QFileDialog::AcceptMode accept,
                                    QFileDialog::FileMode mode)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFileToOpen(QString title,
                                                                        QStringList nameFilters)
{
    QPointer<QFileDialog> dialog = newFileDialog(title, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
    auto choosing = chosenFile(dialog);
    std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFileToSave(QString title, QString proposedName)
{
    QPointer<QFileDialog> dialog = newFileDialog(title, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    // AnyFile mode accepts a name that does not exist yet, so the proposed one can stand as it is.
    dialog->selectFile(proposedName);
    auto choosing = chosenFile(dialog);
    std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFolder(QString title)
{
    QPointer<QFileDialog> dialog = newFileDialog(title, QFileDialog::AcceptOpen, QFileDialog::Directory);
    // Replaces the name newFileDialog gave, so a folder request can be told from a file request.
    dialog->setObjectName(QStringLiteral("folderChooser"));
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto choosing = chosenFile(dialog);
    std::optional<QString> chosen = co_await std::move(choosing);
    co_return chosen;
}

const state::Provider<std::shared_ptr<FileChooser>> fileChooserProvider =
    state::Provider<std::shared_ptr<FileChooser>>::supplied("fileChooserProvider");

} // namespace lockwren::app
