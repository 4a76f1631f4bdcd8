#pragma once

// The mail to the support address that the settings' feedback row and the migration screen's help
// card both write: the device's description in its body, in the catalogue's words.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include "app/routing/screen_context.h"

class QWidget;

namespace lockwren::app {

// "mailto:" + the support address, the subject and the body percent-encoded.
QUrl feedbackMailUrl(const QString& subject, const QString& body);

// Reads the device's description (`settingsSourcesProvider`) under the loading overlay, then opens
// the mail to the support address in the mail client. A description that cannot be read, or a
// mail no client takes, is told in an error toast while `page` is shown; nothing is raised.
QCoro::Task<void> writeHelpMail(QWidget* page, ScreenContext context);

} // namespace lockwren::app
