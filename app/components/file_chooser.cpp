#include "app/components/file_chooser.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace lockwren::app {

namespace {

// Opens the chooser window-modally and answers its first selection, or none when it was cancelled.
QCoro::Task<std::optional<QString>> chosenPath(QPointer<QFileDialog> dialog)
{
    dialog->open();
    auto closing = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await std::move(closing);
    if (!dialog) co_return std::nullopt;
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return chosen;
}

} // namespace

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFileToOpen(QString title,
                                                                        QStringList nameFilters)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
    auto choosing = chosenPath(dialog);
    co_return co_await std::move(choosing);
}

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFolder(QString title)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setObjectName(QStringLiteral("folderChooser"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    auto choosing = chosenPath(dialog);
    co_return co_await std::move(choosing);
}

const state::Provider<std::shared_ptr<FileChooser>> fileChooserProvider =
    state::Provider<std::shared_ptr<FileChooser>>::supplied("fileChooserProvider");

} // namespace lockwren::app
