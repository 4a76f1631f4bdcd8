#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

#include "app/components/lockwren_notifications.h"
#include "app/l10n/shell_texts.h"
#include "platform/ui/layer_host.h"

// The modal dialogs that screens open and await. Each is shown over the current page, under the busy
// overlay, and answers when it closes; none runs a nested event loop. A caller that resumes after
// the await checks that its own page still exists before it uses it.
namespace lockwren::app {

struct DialogContext {
    ui::LayerHost& host;
    LockWrenNotifications& notifications;
    Language language;
};

// A button label as the caller wants it drawn (the dialog shows it in capitals).
struct DialogLabel {
    QString text;
    std::optional<QColor> colour;
};

struct ConfirmationOptions {
    std::optional<QString> title;
    std::optional<QString> warningMessage;
};

// True when confirmed; false when cancelled or dismissed (a click outside, the system back).
QCoro::Task<bool> showConfirmationDialog(DialogContext context, DialogLabel cancel, QString message,
                                         DialogLabel confirm, ConfirmationOptions options = {});

// The confirmation with CANCEL and DELETE (in the error red).
QCoro::Task<bool> showDeletionConfirmationDialog(DialogContext context, QString message,
                                                 std::optional<QString> title = std::nullopt);

// The text typed (as typed, not trimmed), or none when cancelled. An empty text is refused with
// "This field is required". A click outside does nothing.
QCoro::Task<std::optional<QString>> showTextEditionDialog(DialogContext context, QString label,
                                                          std::optional<QString> initialValue = std::nullopt);

// Shows `url` as a QR code and as text, with a copy button. A click outside does nothing.
QCoro::Task<void> showUrlDialog(DialogContext context, QString url);

// True on Continue; false on Cancel or when dismissed.
QCoro::Task<bool> migrationWarning(DialogContext context);

// The QR code of `text`, `size` pixels square (a null image when the text cannot be encoded).
QImage qrCodeImage(const QString& text, int size);

} // namespace lockwren::app
