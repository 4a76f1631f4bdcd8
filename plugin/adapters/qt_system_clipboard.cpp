/*
 * Puts text on the application's clipboard and reads it back through QMimeData, with UTF-8 strings
 * at the interface; without a clipboard a write throws, while a read gives nullopt.
 */
#include "plugin/adapters/qt_system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace lockwren::adapters {

void QtSystemClipboard::setText(const std::string& text, bool secret)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("The system clipboard is not available.");
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data); // the clipboard takes ownership
}

std::optional<std::string> QtSystemClipboard::text() const
{
    const auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const auto* data = clipboard->mimeData();
    // Content that has no text form, such as an image alone, also reads as nullopt.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

} // namespace lockwren::adapters
