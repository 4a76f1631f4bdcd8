#include "app/components/file_chooser.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace lockwren::app {

QCoro::Task<std::optional<QString>> SystemFileChooser::chooseFileToOpen(QString title,
                                                                        QStringList nameFilters)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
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

const state::Provider<std::shared_ptr<FileChooser>> fileChooserProvider =
    state::Provider<std::shared_ptr<FileChooser>>::supplied("fileChooserProvider");

} // namespace lockwren::app
