#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

namespace lockwren {

// How a copy tells the user its outcome (an error toast, an info toast).
struct ClipboardFeedback {
    std::function<void(const QString&)> showError;
    std::function<void(const QString&)> showInfo;
};

// Copies a value with the user's feedback: nothing at all when there is no value; a sensitive value
// through the protected copy (cleared after 45 seconds when `useSecure`), any other on the system
// clipboard; then "<label> copied to clipboard", or the clipboard error with the failure's message.
// The caller runs it under the loading overlay and reads `useSecure` from the open vault's setting.
QCoro::Task<void> copyToClipboard(std::optional<QString> value, Language language, QString label,
                                  bool sensitive, bool useSecure, LockWrenCoreSecureClipboard* clipboard,
                                  ClipboardFeedback feedback);

} // namespace lockwren
