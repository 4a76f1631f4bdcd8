/*
 * Shows the update offer and opens the page where the update can be had. The dialog takes the
 * verdict and an action to run on the update button; that action picks the address for the
 * platform and opens it without waiting. Whether the verdict is blocking decides both the "later"
 * button and the ways to dismiss the dialog.
 */
#include "app/features/app_update/app_update_dialog.h"

#include "app/components/dialog_card.h"
#include "app/features/app_build_settings.h"
#include "app/features/links/external_links.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

QString appUpdatePageUrl(PlatformName platform, bool isStoreApp)
{
    switch (platform) {
    case PlatformName::android:
        return QString::fromLatin1(build::kAndroidStorePage);
    case PlatformName::iOS:
    case PlatformName::macOS:
        return QString::fromLatin1(build::kAppleStorePage);
    case PlatformName::windows:
        return isStoreApp ? QString::fromLatin1(build::kWindowsStorePage) : getDownloadPageUrl();
    // Leaves the switch for the download page below, which also serves a value outside the
    // enumerators. Having no default lets compilers warn when a new platform is not handled.
    case PlatformName::linux:
        break;
    }
    return getDownloadPageUrl();
}

UpdateAction openUpdatePageAction(PlatformName platform, std::function<bool()> isStoreApp)
{
    return [platform, isStoreApp = std::move(isStoreApp)] {
        // Asked at each press and on Windows alone, where the answer matters. An empty function
        // counts as not from the store; calling it would throw std::bad_function_call.
        const bool store = platform == PlatformName::windows && isStoreApp && isStoreApp();
        fireAndForget(openUrl(appUpdatePageUrl(platform, store)));
    };
}

QCoro::Task<void> showAppUpdateDialog(DialogContext context, AppUpdateVerdict verdict,
                                      UpdateAction onUpdatePressed)
{
    const AppLocalizations& l10n = context.l10n;
    auto* card = new DialogCard(QStringLiteral("appUpdateDialog"), l10n.app_update_title());
    card->addText(l10n.app_update_mandatory(), QStringLiteral("appUpdateReason"));
    card->addText(l10n.app_update_current_version(verdict.currentVersion),
                  QStringLiteral("appUpdateCurrentVersion"));
    card->addText(l10n.app_update_expected_version(verdict.expectedVersion),
                  QStringLiteral("appUpdateExpectedVersion"));
    ui::LayerHost& host = context.host;
    if (!verdict.isBlocking) {
        // The card is the connection's context object, so the handler ends with it. The host is
        // captured by reference and must outlive the open dialog.
        QObject::connect(
            card->addAction({l10n.app_update_later(), std::nullopt}, QStringLiteral("appUpdateLaterButton")),
            &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    }
    // The dialog stays open: the user comes back to it if the store or the page was left unused.
    QObject::connect(
        card->addAction({l10n.app_update_button(), theme::secondary}, QStringLiteral("appUpdateButton")),
        &QPushButton::clicked, card, [onUpdatePressed] {
            // An empty action makes the button do nothing rather than throw.
            if (onUpdatePressed) onUpdatePressed();
        });
    const bool dismissible = !verdict.isBlocking;
    // A blocking verdict passes false for both flags, an optional one true for both. The arguments
    // taken by value stay in the coroutine's frame until the dialog closes.
    co_await host.openDialog(card, dismissible, dismissible);
}

} // namespace lockwren::app
