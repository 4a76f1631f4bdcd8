/*
 * Supplies the table of functions from which the vault screens take their views. It is made in two
 * layers: a base table, where the device list, the contact list and the biometry offer are already
 * in place and the rest are plain placeholder pages, and the provider's copy of it, in which the
 * tab, selection header and autofill entries are wrapped. Each wrapper keeps the base function it
 * replaces and calls it for the cases it does not handle itself.
 */
#include "app/features/vault/vault_screen_views.h"

#include "app/components/widgets/plain_text.h"
#include "app/features/contacts/contact_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/dialog_card.h"
#include "app/features/android_autofill/android_autofill_channel.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/selection_providers.h"
#include "app/features/devices/device_list_views.h"
#include "app/features/payments/payments_view.h"
#include "app/features/vault/biometry_onboarding.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"

namespace lockwren::app {
namespace {

QString notAvailableYet(const AppLocalizations& l10n)
{
    return l10n.screen_not_available_yet();
}

// The page is returned without a parent, so the caller must put it in a layout or a stack that
// takes ownership of it.
QWidget* placeholderView(const QString& objectName, const QString& title, const AppLocalizations& l10n)
{
    auto* view = new QWidget();
    view->setObjectName(objectName);
    auto* column = new QVBoxLayout(view);
    auto* heading = plainLabel(title, view);
    heading->setObjectName(QStringLiteral("tabTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    auto* note = new QLabel(notAvailableYet(l10n), view);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setAlignment(Qt::AlignCenter);
    // One share of the spare height goes above the texts and two below: of 300 spare pixels, 100
    // lie above and 200 below.
    column->addStretch(1);
    column->addWidget(heading);
    column->addWidget(note);
    column->addStretch(2);
    return view;
}

// The selection header until the credential screens bring theirs: how many are selected, and the
// way out of the selection mode.
QWidget* placeholderSelectionAppBar(const ScreenContext& context)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("CredentialSelectionAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The rule names the bar by its object name, which keeps the background off the button and the
    // label inside it.
    bar->setStyleSheet(
        QStringLiteral("QWidget#CredentialSelectionAppBar { background: %1; }").arg(theme::surface.name()));
    bar->setMinimumHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    auto* leave = new QToolButton(bar);
    leave->setObjectName(QStringLiteral("leaveSelectionButton"));
    leave->setIcon(makeIcon(Icon::close, theme::primary));
    leave->setIconSize(QSize(24, 24));
    leave->setAutoRaise(true);
    leave->setFocusPolicy(Qt::StrongFocus);
    leave->setAccessibleName(l10n.close());
    leave->setToolTip(l10n.close());
    pressOnEnter(leave);
    row->addWidget(leave);
    auto* count = new QLabel(bar);
    count->setObjectName(QStringLiteral("selectionCount"));
    count->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    row->addWidget(count, 1);
    const std::shared_ptr<SelectedCredentials> selection =
        context.container->read(selectedCredentialsProvider);
    // This function is stored in a connection whose sender is the selection, so it holds a plain
    // pointer: a shared one would make the selection keep itself alive. The leave button's handler
    // holds the shared pointer instead, for as long as the bar exists.
    const auto show = [count, selection = selection.get()] {
        count->setText(QString::number(selection->count()));
    };
    // The signal reports later changes, so the first number is written here.
    show();
    QObject::connect(selection.get(), &SelectedCredentials::changed, count, show);
    QObject::connect(leave, &QToolButton::clicked, bar, [selection] { selection->reset(); });
    return bar;
}

} // namespace

VaultScreenViews placeholderVaultScreenViews()
{
    VaultScreenViews views;
    // For example, the payment tab gets a page named "paymentView", while devices and contacts get
    // their own lists.
    views.tab = [](VaultTab tab, const ScreenContext& context) -> QWidget* {
        if (tab == VaultTab::devices) return deviceListView(context);
        if (tab == VaultTab::contacts) return new ContactListView(context);
        return placeholderView(QStringLiteral("%1View").arg(QLatin1String(vaultTabName(tab))),
                               vaultTabTitle(tab, *context.l10n), *context.l10n);
    };
    views.selectionAppBar = placeholderSelectionAppBar;
    views.autofillCredentials = [](const ScreenContext& context) {
        return placeholderView(QStringLiteral("autofillCredentialsView"),
                               vaultTabTitle(VaultTab::credentials, *context.l10n), *context.l10n);
    };
    views.biometryOnboarding = showBiometryOnboarding;
    return views;
}

const state::Provider<VaultScreenViews> vaultScreenViewsProvider{
    "vaultScreenViewsProvider",
    [](state::Ref&) {
        VaultScreenViews views = placeholderVaultScreenViews();
        // The capture copies the base function before the assignment replaces it, so the wrapper
        // calls the old function and not itself. The contacts tab, for instance, passes both tests
        // and reaches the base table, which builds the contact list.
        views.tab = [placeholder = views.tab](VaultTab tab, const ScreenContext& context) {
            if (tab == VaultTab::credentials) return makeCredentialsTab(context, false);
            if (tab == VaultTab::payment) return makePaymentsTab(context);
            return placeholder(tab, context);
        };
        views.selectionAppBar = [placeholder = views.selectionAppBar](const ScreenContext& context) {
            // The placeholder is handed over as a function and is built only if that function is
            // called; it holds its own copy of the context because it may run after this call has
            // returned.
            return makeCredentialSelectionBar([placeholder, context] { return placeholder(context); });
        };
        // Only where the platform runs an autofill service does a native side take the answer;
        // elsewhere nothing leads to the account list, and it keeps its placeholder.
        views.autofillCredentials = [placeholder = views.autofillCredentials](const ScreenContext& context) {
            // The platform is read at each call, not once when the table is made.
            if (AndroidAutofillResponseChannel::isAvailableOn(
                    context.container->read(runningPlatformProvider)))
                return makeCredentialsTab(context, true);
            return placeholder(context);
        };
        return views;
    },
    state::Lifetime::keepAlive};

} // namespace lockwren::app
