/*
 * Composes a support mail from the device's description and hands it to the mail client.
 * writeHelpMail waits for the description under the page's scope, fills the translated body with
 * it and gives the result to feedbackMailUrl for encoding. The page may go away during the wait,
 * so its scope is checked before anything else is done.
 */
#include "app/features/settings/help_mail.h"

#include <optional>

#include "app/features/links/external_links.h"
#include "app/features/settings/settings_screen.h"
#include "app/routing/page_scope.h"
#include "app/startup/start_providers.h"

namespace lockwren::app {

QUrl feedbackMailUrl(const QString& subject, const QString& body)
{
    // Encoding keeps the text from breaking the query: "a&b" becomes "a%26b", where a bare "&"
    // would end the field. The encoded bytes are plain ASCII, so reading them as Latin-1 loses
    // nothing.
    const QString text = QStringLiteral("mailto:") + supportEmailAddress() + QStringLiteral("?subject=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QStringLiteral("&body=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<void> writeHelpMail(QWidget* page, ScreenContext context)
{
    const PageScope scope(page, context);
    const AppLocalizations& l10n = *context.l10n;
    const SettingsSources sources = context.container->read(settingsSourcesProvider);
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.failure = [&l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.global_settings_feedback_cannot_retrieve_device_info(reason));
    };
    auto gettingInfo = awaitCall(scope, sources.deviceInfo(), std::move(toasts));
    const auto info = co_await std::move(gettingInfo);
    // A failure has already been handled through the toasts above, so there is nothing more to
    // tell here.
    if (!scope.alive() || info.isFailure()) co_return;
    const QString deviceId = QString::fromStdString(context.container->read(deviceUuidProvider));
    const QString body = l10n.global_settings_feedback_body(
        QString::fromStdString(info.value().deviceType), QString::fromStdString(info.value().osVersion),
        QString::fromStdString(info.value().appVersion), deviceId);
    const QUrl mail = feedbackMailUrl(l10n.global_settings_feedback_object(), body);
    // No mail client takes the address: the user reads where to write instead.
    if (!openMailto(mail) && scope.shown())
        context.notifications->error(l10n.global_settings_feedback_cannot_open_url(supportEmailAddress()));
}

} // namespace lockwren::app
