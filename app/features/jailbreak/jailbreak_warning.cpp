/*
 * Builds the red warning sheet by hand, opens it through the layer host and waits until it is
 * closed. The button's handler does the rest: it records the choice if the box is ticked, then
 * closes the sheet, which lets the waiting coroutine finish.
 */
#include "app/features/jailbreak/jailbreak_warning.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/widgets/icon_view.h"
#include "app/startup/start_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

QCoro::Task<void> showJailbreakWarningModal(ScreenContext context, StopShowingJailbreakWarning stopShowing)
{
    if (!stopShowing)
        stopShowing = [] {
            return LockWrenCore::instance().persistence().jailbreakWarning.stopShowingJailbreakWarning();
        };
    const AppLocalizations& l10n = *context.l10n;
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("jailbreakWarning"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The background is bound to the sheet's object name so that the labels and the box inside do
    // not get their own red, rounded background; they only take the white text.
    sheet->setStyleSheet(QStringLiteral("QWidget#jailbreakWarning { background: %1; border-radius: 4px; }"
                                        "QLabel, QCheckBox { color: white; }")
                             .arg(theme::error.name()));
    sheet->setMinimumWidth(420);
    sheet->setMaximumWidth(560);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* logo = new IconView(Icon::logo, Qt::white, 72, sheet);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto* text = new QLabel(l10n.jailbreak_warning_text(), sheet);
    text->setObjectName(QStringLiteral("jailbreakWarningText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("font-size: 20px;"));
    column->addWidget(text);
    auto* box = new QCheckBox(l10n.jailbreak_do_not_warn_again(), sheet);
    box->setObjectName(QStringLiteral("jailbreakDoNotWarnAgain"));
    column->addWidget(box, 0, Qt::AlignHCenter);
    auto* proceed = new QPushButton(l10n.continue_(), sheet);
    proceed->setObjectName(QStringLiteral("jailbreakContinueButton"));
    proceed->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; font-weight: 700;"
                                          " padding: 10px 24px; border: none; border-radius: 4px; }"
                                          "QPushButton:pressed { background: #E0E0E0; }")
                               .arg(theme::error.name()));
    column->addWidget(proceed, 0, Qt::AlignHCenter);

    ui::LayerHost* host = context.host;
    state::ProviderContainer* container = context.container;
    // The pointers are captured by value, so the handler does not depend on this coroutine's
    // frame. The sheet is the context object, so the connection goes when the sheet does.
    QObject::connect(proceed, &QPushButton::clicked, sheet, [host, container, box, sheet, stopShowing] {
        if (box->isChecked()) {
            // Set before the store is written, so this run follows the choice even if storing it
            // is slow or fails. An unticked box changes neither.
            showJailbreakWarningProvider.set(*container, false);
            fireAndForget(stopShowing());
        }
        host->closeDialog(sheet, std::nullopt);
    });
    // The answer is dropped: the button sends none, so a caller learns only that the sheet has
    // closed.
    co_await host->openDialog(sheet, false, false);
}

} // namespace lockwren::app
