/*
 * Offers the choice between biometry and password-only unlocking in a sheet, and sets biometry up
 * when it is chosen. showBiometryOnboarding() builds the card and connects its buttons; Continue
 * either closes the sheet or starts setUpBiometry(), which runs apart from the handler. That
 * coroutine picks the personal or the professional path from the current vault, waits under the
 * loading overlay, then closes the sheet and tells the outcome. The sheet and the host can go
 * while something is pending, so both are held through QPointer.
 */
#include "app/features/vault/biometry_onboarding.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <memory>
#include <optional>

#include "app/components/dialog_card.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

QWidget* infoLine(const QString& name, const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new IconView(Icon::info, theme::primary, 20, line));
    auto* label = plainLabel(text, line);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return line;
}

// A radio button with its text beside it, wrapped, and the choice's picture at the end of the row.
QRadioButton* choiceRow(const QString& name, const QString& text, Icon icon, QWidget* parent,
                        QVBoxLayout* column)
{
    // The layout is created without a parent and is adopted by the column below. The widgets
    // belong to `parent` directly, which makes both radio buttons siblings in the card.
    auto* row = new QHBoxLayout();
    auto* radio = new QRadioButton(parent);
    radio->setObjectName(name);
    // The visible text is a separate label, because a radio button does not wrap its own; without
    // this name a screen reader would find a button with no text.
    radio->setAccessibleName(text);
    row->addWidget(radio, 0, Qt::AlignVCenter);
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setBuddy(radio);
    row->addWidget(label, 1);
    row->addWidget(new IconView(icon, theme::primary, 32, parent));
    column->addLayout(row);
    return radio;
}

// Stores the open vault's master password behind biometry; the sheet closes first, then the toast.
QCoro::Task<void> setUpBiometry(ScreenContext context, QPointer<QWidget> sheet)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    // Both branches fill the same task, so the loading, closing and toast steps below are written
    // once for the two kinds of vault.
    QCoro::Task<void> setup;
    if (vault.isPro) {
        const auto orchestrator = core.proVault(vault.vaultIndex).orchestrator();
        if (!orchestrator) co_return;
        setup = orchestrator->setupAuthenticationWithBiometrics();
    } else {
        setup = setupAuthenticationWithBiometrics(core.personalVault(vault.vaultIndex));
    }
    auto running = runWithLoading(context.loading(), std::move(setup));
    const auto outcome = co_await std::move(running);
    // The user may have closed the sheet during the wait. The pointer is null if the widget was
    // destroyed, and the visibility test covers one that is closed but not yet deleted; in both
    // cases no toast follows.
    if (!sheet || !sheet->isVisible()) co_return;
    context.host->closeDialog(sheet, std::nullopt);
    if (outcome.isFailure()) {
        context.notifications->error(context.l10n->biometry_activate_error());
        co_return;
    }
    // The setup changed what this provider reports, so its cached value is dropped and the next
    // read computes it again.
    context.container->invalidate(biometryEnabledProvider);
    context.notifications->success(context.l10n->biometry_activate_success());
}

} // namespace

QCoro::Task<void> showBiometryOnboarding(ScreenContext context)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* card = new DialogCard(QStringLiteral("OnBoardBiometryView"), std::nullopt);
    QVBoxLayout* column = card->column();
    auto* top = new QHBoxLayout();
    auto* title = new QLabel(l10n.biometry(), card);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
    top->addWidget(title, 1);
    auto* close = new QToolButton(card);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(makeIcon(Icon::close, theme::primary));
    close->setIconSize(QSize(24, 24));
    close->setToolTip(l10n.close());
    close->setAccessibleName(l10n.close());
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(close);
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);

    // The group makes the two choices exclusive. Neither is checked here, so the sheet opens
    // without a preselected answer.
    auto* choices = new QButtonGroup(card);
    QRadioButton* withBiometry = choiceRow(
        QStringLiteral("biometryChoice"), l10n.vault_unlock_with_biometry(), Icon::fingerprint, card, column);
    QWidget* reminder =
        infoLine(QStringLiteral("biometryReminder"), l10n.vault_unlock_reminder_warning(), card);
    // Its place is kept while hidden, so that the sheet does not grow when biometry is chosen.
    QSizePolicy keepPlace = reminder->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    reminder->setSizePolicy(keepPlace);
    reminder->hide();
    column->addWidget(reminder);
    QRadioButton* passwordOnly = choiceRow(QStringLiteral("passwordOnlyChoice"),
                                           l10n.vault_unlock_with_password(), Icon::lock, card, column);
    choices->addButton(withBiometry);
    choices->addButton(passwordOnly);
    column->addWidget(
        infoLine(QStringLiteral("changeableLater"), l10n.vault_unlock_password_changeable(), card));
    // toggled also fires with false when the other choice is taken, so this one connection both
    // shows and hides the reminder.
    QObject::connect(withBiometry, &QRadioButton::toggled, reminder, &QWidget::setVisible);

    QPointer<ui::LayerHost> host(context.host);
    // The card is the connection's context object, so the handler is disconnected when the card is
    // destroyed and cannot run with a dangling `card`.
    QObject::connect(close, &QToolButton::clicked, card, [host, card] {
        if (host) host->closeDialog(card, std::nullopt);
    });
    QPushButton* next =
        card->addAction({l10n.continue_(), std::nullopt}, QStringLiteral("continueButton"), true);
    QObject::connect(next, &QPushButton::clicked, card, [context, host, card, withBiometry] {
        // Only the biometry button is tested: Continue with the password choice, or with nothing
        // chosen, closes the sheet and changes nothing.
        if (!withBiometry->isChecked()) {
            if (host) host->closeDialog(card, std::nullopt);
            return;
        }
        // The sheet stays open while the setup runs, and setUpBiometry() closes it whether the
        // setup succeeds or fails. The handler returns at once, so the coroutine gets its own copy
        // of the context and a guarded pointer to the card.
        fireAndForget(setUpBiometry(context, QPointer<QWidget>(card)));
    });
    auto showing = context.host->openDialog(card, true);
    co_await std::move(showing);
}

} // namespace lockwren::app
