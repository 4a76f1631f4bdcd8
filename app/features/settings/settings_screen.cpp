/*
 * Shows the global settings: rows chosen by platform, a feedback row, rows that appear once
 * unlocked, and a foot with legal links and the version. Platform calls come from
 * settingsSourcesProvider, so the view works on replaceable functions and not on the platform
 * directly. The autofill and screenshot switches share one pattern: a tap is undone at once, the
 * platform is asked, and the box moves when the answer or the stored state arrives. Handlers start
 * coroutines without waiting for them, so code that touches the view after a wait first checks
 * that it still exists.
 */
#include "app/features/settings/settings_screen.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "app/components/dialog_card.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/links/external_links.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/features/settings/help_mail.h"
#include "app/features/settings/setting_rows.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/startup/start_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/utils/app_version.h"
#include "core/utils/http/system_proxy.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "platform/ui/accessible_look.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::app {
namespace {

using setting_rows::actionRow;
using setting_rows::divider;
using setting_rows::kRowGap;
using setting_rows::leadingPlace;
using setting_rows::textRow;

QPushButton* linkButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    link->setObjectName(name);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setProperty("settingLink", true);
    return link;
}

} // namespace

// The autofill and device entries are functions, so the platform is asked only when one is called.
// The proxy and the version are read once, when the provider is built, and kept with it.
const state::Provider<SettingsSources> settingsSourcesProvider(
    "settingsSourcesProvider",
    [](state::Ref&) {
        SettingsSources sources;
        sources.androidAutofill = {
            .isSupported =
                [] { return LockwrenCorePlatform::sharedInstance()->isAndroidAutofillServiceSupported(); },
            .isDefault =
                [] {
                    return LockwrenCorePlatform::sharedInstance()
                        ->checkIfLockWrenIsTheDefaultAndroidAutofillService();
                },
            .promptToChoose =
                [] {
                    return LockwrenCorePlatform::sharedInstance()->promptUserToChoseAndroidAutofillService();
                },
            .stopBeingDefault =
                [] {
                    return LockwrenCorePlatform::sharedInstance()
                        ->stopBeingTheDefaultAndroidAutofillService();
                }};
        sources.deviceInfo = [] { return LockWrenCore::instance().getDeviceInfo(); };
        // May be null when no proxy service is registered; the view checks for that both when it
        // observes the proxy and when it builds the proxy row.
        sources.httpsProxyConfig = ServiceLocator::global().find<SystemProxy>();
        sources.appVersion = QString::fromStdString(getAppVersion());
        return sources;
    },
    state::Lifetime::keepAlive);

// Adds the rows from top to bottom, so the order of the blocks here is the order on the page. Rows
// for other platforms are not created at all and their switch pointers are not set here, which is
// why showAndroidAutofill tests its pointer.
GlobalSettingsView::GlobalSettingsView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), sources_(context.container->read(settingsSourcesProvider))
{
    setObjectName(QStringLiteral("GlobalSettingsView"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(this));

    if (sources_.platform == PlatformName::iOS) {
        auto* autofill = actionRow(QStringLiteral("iosAutofillRow"),
                                   l10n.global_settings_enable_autofill_service(), this, Icon::edit);
        // The handler needs a context of its own, because the constructor's reference may be dead
        // by the time of the click.
        const ScreenContext copy = context;
        connect(autofill, &QPushButton::clicked, this,
                [copy] { fireAndForget(showIosAutofillSetupDialog(copy.dialogs())); });
        column->addWidget(autofill);
        column->addWidget(divider(this));
    }

    if (sources_.platform == PlatformName::android) {
        autofillSwitch_ = new QCheckBox(this);
        autofillSwitch_->setObjectName(QStringLiteral("androidAutofillSwitch"));
        autofillSwitch_->setAccessibleName(l10n.global_settings_enable_autofill_service());
        column->addWidget(textRow(QStringLiteral("androidAutofillRow"),
                                  l10n.global_settings_enable_autofill_service(), autofillSwitch_, this));
        column->addWidget(divider(this));
        connect(autofillSwitch_, &QCheckBox::toggled, this, [this](bool enabled) {
            // The switch follows the platform's answer, not the tap.
            const QSignalBlocker quiet(autofillSwitch_);
            // A tap from off to on arrives as enabled = true: the box goes back to off, and
            // toggleAndroidAutofill(true) turns it on later if the platform agrees. The blocker is
            // essential, as setChecked would otherwise emit toggled again and start a second,
            // opposite request.
            autofillSwitch_->setChecked(!enabled);
            fireAndForget(toggleAndroidAutofill(enabled));
        });
        // Draws the row from the fields' starting values first, so it has a definite state while
        // the platform's answers are pending.
        showAndroidAutofill();
        fireAndForget(initAndroidAutofillStatus());
    }

    if (isDesktopPlatform(sources_.platform)) {
        auto* browser = actionRow(QStringLiteral("browserAutofillRow"),
                                  l10n.global_settings_enable_browser_autofill(), this, Icon::browser);
        const ScreenContext copy = context;
        connect(browser, &QPushButton::clicked, this,
                [copy] { fireAndForget(push(BrowserExtensionListRoute{}, copy)); });
        column->addWidget(browser);
        column->addWidget(divider(this));
    }

    if (ScreenCaptureProtector::isAvailableOn(sources_.platform)) {
        screenshotSwitch_ = new QCheckBox(this);
        screenshotSwitch_->setObjectName(QStringLiteral("screenshotProtectionSwitch"));
        screenshotSwitch_->setAccessibleName(l10n.global_settings_screenshot_protection());
        auto* screenshotRow =
            textRow(QStringLiteral("screenshotProtectionRow"), l10n.global_settings_screenshot_protection(),
                    screenshotSwitch_, this, Icon::noCamera);
        column->addWidget(screenshotRow);
        column->addWidget(divider(this));
        // This watcher is what moves the box to a new value. Its blocker keeps a value coming from
        // the provider from being taken for a tap, which would send the setting back to the
        // platform.
        context.container->watch(preventDataLeakFromScreenshotStateProvider, screenshotSwitch_,
                                 [box = screenshotSwitch_](bool wanted) {
                                     const QSignalBlocker quiet(box);
                                     box->setChecked(wanted);
                                 });
        connect(screenshotSwitch_, &QCheckBox::toggled, this, [this](bool wanted) {
            // The switch shows the change only once the platform applied it.
            const QSignalBlocker quiet(screenshotSwitch_);
            // With the setting off, a tap gives wanted = true, and the box returns to off until
            // the provider reports the new value. If the change never reaches the provider, the
            // box is already right and needs no repair.
            screenshotSwitch_->setChecked(!wanted);
            fireAndForget(toggleScreenshotProtection(wanted));
        });
    }

    auto* feedback = actionRow(QStringLiteral("feedbackRow"), l10n.global_settings_feedback_button(), this);
    connect(feedback, &QPushButton::clicked, this, [this] { fireAndForget(onSendFeedbackPressed()); });
    column->addWidget(feedback);
    column->addWidget(divider(this));

    // An empty layout holds the place between the feedback row and the foot, so rows unlocked
    // later appear there without any index being computed.
    hiddenRows_ = new QVBoxLayout;
    hiddenRows_->setContentsMargins(0, 0, 0, 0);
    hiddenRows_->setSpacing(0);
    column->addLayout(hiddenRows_);
    context.container->watch(hiddenSettingsUnlockedProvider, this,
                             [this](bool unlocked) { showHiddenRows(unlocked); });
    if (sources_.httpsProxyConfig) {
        // The observer can be called when the view is gone or while the proxy row is not built, so
        // both are tested. A rule missed while the row is absent is not lost, since showHiddenRows
        // reads the current value when it builds the row.
        QPointer<GlobalSettingsView> self(this);
        proxyObserver_ = sources_.httpsProxyConfig->observe([self](const std::string& rule) {
            if (self && self->proxyValue_) self->proxyValue_->setText(QString::fromStdString(rule));
        });
    }

    auto* foot = new QVBoxLayout;
    foot->setContentsMargins(16, 16, 16, 16);
    foot->setSpacing(4);
    const QString language = l10n.localeName();
    auto* privacy = linkButton(QStringLiteral("privacyPolicyLink"), l10n.privacy_policy_title(), this);
    auto* terms = linkButton(QStringLiteral("termsOfServiceLink"), l10n.tos_title(), this);
    const ScreenContext copy = context;
    connect(privacy, &QPushButton::clicked, this, [copy, language] {
        fireAndForget(push(PDFRoute{getPrivacyPolicyUrl(language), copy.l10n->privacy_policy_title()}, copy));
    });
    connect(terms, &QPushButton::clicked, this, [copy, language] {
        fireAndForget(push(PDFRoute{getTermsOfServiceUrl(language), copy.l10n->tos_title()}, copy));
    });
    foot->addWidget(privacy, 0, Qt::AlignHCenter);
    foot->addWidget(terms, 0, Qt::AlignHCenter);
    auto* version = new QLabel(QStringLiteral("Version ") + sources_.appVersion, this);
    version->setObjectName(QStringLiteral("settingsVersion"));
    foot->addWidget(version, 0, Qt::AlignHCenter);
    column->addLayout(foot);
    // Takes the spare height, so the rows stay together at the top of a tall page.
    column->addStretch(1);
}

// Adds or removes the hidden rows to match `unlocked`. The layout's own count serves as the state,
// so no separate flag can disagree with it, and a repeated value changes nothing instead of adding
// the rows twice.
void GlobalSettingsView::showHiddenRows(bool unlocked)
{
    const bool shown = hiddenRows_->count() > 0;
    if (unlocked == shown) return;
    if (!unlocked) {
        // takeAt hands over the layout item but not its widget, so the two are freed separately.
        // The widget is hidden first because deleteLater leaves it on the page until the event
        // loop runs again.
        while (QLayoutItem* item = hiddenRows_->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        // The label is a child of a row now due for deletion. Clearing the pointer stops the proxy
        // observer from writing to it.
        proxyValue_ = nullptr;
        return;
    }
    const QString deviceId = QString::fromStdString(context_.container->read(deviceUuidProvider));
    hiddenRows_->addWidget(new DeviceUuidTile(context_, deviceId, this));
    hiddenRows_->addWidget(divider(this));
    // With no proxy service the row still appears, with an empty value. The label is created under
    // this view, then textRow's layout moves it into the row, so it is deleted with that row.
    proxyValue_ = plainLabel(
        sources_.httpsProxyConfig ? QString::fromStdString(sources_.httpsProxyConfig->value()) : QString(),
        this);
    proxyValue_->setObjectName(QStringLiteral("httpsProxyConfigValue"));
    hiddenRows_->addWidget(textRow(QStringLiteral("httpsProxyConfigRow"),
                                   QStringLiteral("HTTPS proxy config"), proxyValue_, this));
    hiddenRows_->addWidget(divider(this));
}

DeviceUuidTile::DeviceUuidTile(const ScreenContext& context, const QString& deviceUuid, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deviceUuidTile"));
    const AppLocalizations& l10n = *context.l10n;
    const QString label = l10n.device_identifier();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(kRowGap);
    row->addWidget(leadingPlace(this, Icon::diagnostics));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = plainLabel(label, this);
    title->setObjectName(QStringLiteral("deviceUuidTileTitle"));
    title->setProperty("settingTitle", true);
    texts->addWidget(title);
    auto* value = new ShrinkToFitLabel(deviceUuid, 11, this);
    value->setObjectName(QStringLiteral("deviceUuidTileValue"));
    // font() gives read-only access, so the font is copied, changed and set again.
    QFont plain = value->font();
    plain.setBold(false);
    value->setFont(plain);
    texts->addWidget(value);
    row->addLayout(texts, 1);
    auto* copy = new QToolButton(this);
    copy->setObjectName(QStringLiteral("deviceUuidCopyButton"));
    copy->setIcon(makeIcon(Icon::copy, theme::primary));
    copy->setAccessibleName(label);
    copy->setToolTip(label);
    copy->setFocusPolicy(Qt::StrongFocus);
    // The notifications may go away before the tile. The copy then still works and only the toast
    // is skipped. The texts object is captured by reference and has to outlive the tile.
    QPointer<LockWrenNotifications> toasts(context.notifications);
    connect(copy, &QToolButton::clicked, this, [deviceUuid, label, toasts, &l10n] {
        // Not a secret: a plain copy.
        QGuiApplication::clipboard()->setText(deviceUuid);
        if (toasts) toasts->info(l10n.copiedToClipBoard(label));
    });
    row->addWidget(copy);
}

PrivacyPolicyTile::PrivacyPolicyTile(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("privacyPolicyTile"));
    // A subclass of a plain QWidget needs this attribute for a style sheet to paint its
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations& l10n = *context.l10n;
    // A link, named by its underlined words.
    setAccessibleName(l10n.vault_create_perso_privacy_policy_part2());
    ui::setAccessibleRole(this, QAccessible::Link);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(iconPixmap(Icon::info, theme::primary, 20, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* sentence = new QLabel(this);
    sentence->setObjectName(QStringLiteral("privacyPolicySentence"));
    sentence->setTextFormat(Qt::RichText);
    // The label reads rich text, so both translated parts are escaped: "A & B" becomes "A &amp;
    // B", and a "<" is shown instead of starting a tag. Only the bold and underline tags added
    // here act as markup.
    sentence->setText(
        l10n.vault_create_perso_privacy_policy_part1().toHtmlEscaped() + QStringLiteral("<b><u>") +
        l10n.vault_create_perso_privacy_policy_part2().toHtmlEscaped() + QStringLiteral("</u></b>"));
    sentence->setWordWrap(true);
    // Lets a click on the words reach the tile, whose own handler opens the policy.
    sentence->setAttribute(Qt::WA_TransparentForMouseEvents);
    // At most two lines.
    sentence->setMaximumHeight(2 * sentence->fontMetrics().lineSpacing() + 2);
    row->addWidget(sentence, 1);
}

void PrivacyPolicyTile::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The tile gets the release even when the pointer was dragged off it after the press. Testing
    // the position lets the user cancel that way.
    if (rect().contains(event->position().toPoint())) open();
}

void PrivacyPolicyTile::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are listed.
    // Other keys go to the base class, which leaves them for the parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrivacyPolicyTile::open()
{
    const QString language = context_.l10n->localeName();
    fireAndForget(
        push(PDFRoute{getPrivacyPolicyUrl(language), context_.l10n->privacy_policy_title()}, context_));
}

// The one place that carries autofillDefault_ and autofillSupported_ over to the row. The
// constructor and both autofill coroutines call it after setting the fields or before the first
// answer. Its blocker keeps the update from being handled as a tap, and the whole row is disabled
// when autofill is unsupported, so the title follows the switch.
void GlobalSettingsView::showAndroidAutofill()
{
    if (!autofillSwitch_) return;
    const QSignalBlocker quiet(autofillSwitch_);
    autofillSwitch_->setChecked(autofillDefault_);
    autofillSwitch_->setEnabled(autofillSupported_);
    if (QWidget* row = findChild<QWidget*>(QStringLiteral("androidAutofillRow")))
        row->setEnabled(autofillSupported_);
}

// Asks in two steps and redraws after each answer, so the row can be enabled before the default is
// known. An unsupported platform is not asked the second question. After each wait `self` is
// tested before any member is written, as the view may have been closed meanwhile.
QCoro::Task<void> GlobalSettingsView::initAndroidAutofillStatus()
{
    QPointer<GlobalSettingsView> self(this);
    const AndroidAutofillSources autofill = sources_.androidAutofill;
    auto asking = autofill.isSupported();
    const bool supported = co_await std::move(asking);
    if (!self) co_return;
    autofillSupported_ = supported;
    showAndroidAutofill();
    if (!supported) co_return;
    auto checking = autofill.isDefault();
    const bool isDefault = co_await std::move(checking);
    if (!self) co_return;
    autofillDefault_ = isDefault;
    showAndroidAutofill();
}

// Sends the user's choice to the platform and shows the state that results. The result stays in a
// local variable until `self` has been tested, so a closed view is never written to.
QCoro::Task<void> GlobalSettingsView::toggleAndroidAutofill(bool willBeEnabled)
{
    QPointer<GlobalSettingsView> self(this);
    const AndroidAutofillSources autofill = sources_.androidAutofill;
    bool isDefault = false;
    if (willBeEnabled) {
        auto choosing = autofill.promptToChoose();
        isDefault = co_await std::move(choosing);
    } else {
        auto stopping = autofill.stopBeingDefault();
        // The call answers whether stopping worked, which is the reverse of being the default:
        // true gives isDefault = false, and false leaves the switch on.
        isDefault = !co_await std::move(stopping);
    }
    if (!self) co_return;
    autofillDefault_ = isDefault;
    showAndroidAutofill();
}

QCoro::Task<void> showIosAutofillSetupDialog(DialogContext context)
{
    const AppLocalizations& l10n = context.l10n;
    auto* card = new DialogCard(QStringLiteral("iosAutofillSetupDialog"), std::nullopt);
    card->addText(l10n.autofill_settings_instructions(), QStringLiteral("dialogMessage"));
    ui::LayerHost& host = context.host;
    // This action opens the system settings and leaves the dialog up, so the instructions are
    // still there on return. The OK action below closes it.
    QObject::connect(
        card->addAction({l10n.open_system_settings(), std::nullopt}, QStringLiteral("openSettingsButton")),
        &QPushButton::clicked, card, [] { fireAndForget(openAppLink()); });
    QObject::connect(card->addAction({QStringLiteral("OK"), std::nullopt}, QStringLiteral("okButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    co_await host.openDialog(card, true);
}

// The container pointer is taken before the wait and no member is used afterwards, so unlike the
// autofill coroutines this one needs no check that the view still exists. It does not set the
// switch either; the provider's watcher does.
QCoro::Task<void> GlobalSettingsView::toggleScreenshotProtection(bool wanted)
{
    auto protector = context_.container->read(screenCaptureProtectorProvider);
    state::ProviderContainer* container = context_.container;
    auto toggling = protector->toggleScreenProtectionSetting(wanted, *container);
    co_await std::move(toggling);
}

QCoro::Task<void> GlobalSettingsView::onSendFeedbackPressed()
{
    // The view passes itself as the page, so closing it during the wait ends the mail's
    // preparation.
    auto writing = writeHelpMail(this, context_);
    co_await std::move(writing);
}

SettingsScreen::SettingsScreen(const ScreenContext& context, QWidget* parent)
    : PageFrame(QStringLiteral("SettingsScreen"), Look::plain, parent)
{
    QVBoxLayout* column = setting_rows::framePage(this, QStringLiteral("settings"),
                                                  context.l10n->global_settings_title(), context);
    // framePage leaves 16 pixels under the column. They are removed because the view's foot
    // already has a bottom margin of 16, and the two would add up to 32.
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new GlobalSettingsView(context, content()));
}

QWidget* buildPage(const SettingsRoute&, const ScreenContext& context)
{
    // Created without a parent, so the caller has to give it one or delete it.
    return new SettingsScreen(context);
}

} // namespace lockwren::app
