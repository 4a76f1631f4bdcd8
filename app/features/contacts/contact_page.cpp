#include "app/features/contacts/contact_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/lockwren_notifications.h"
#include "app/components/page_frame.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/components/widgets/tiles.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/app_router.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"
#include "plugin/adapters/qt_system_clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

namespace lockwren::app {

ContactPage::ContactPage(const ScreenContext& context, const QString& objectName, const QString& title)
    : PageFrame(objectName, Look::vault), context_(context)
{
    setBackControl(context.l10n->back(), QStringLiteral("backButton"));
    connect(this, &PageFrame::backRequested, this, [context] {
        if (context.router->canPop())
            context.router->pop();
        else
            returnToVaultScreen(context);
    });
    setTitle(title, QStringLiteral("pageTitle"));
    column()->setContentsMargins(32, 16, 32, 24);
    column()->setSpacing(12);
}

QPushButton* ContactPage::addWideButton(const QString& text, const QString& objectName)
{
    auto* button = makeButton(text, objectName, content());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pressOnEnter(button);
    keepClearOfToasts(button);
    column()->addWidget(button);
    return button;
}

ContactPage::Field ContactPage::addField(const QString& label, const QString& hint, const QString& objectName)
{
    auto* caption = plainLabel(label, content());
    caption->setObjectName(objectName + QStringLiteral("Label"));
    Field field{makeField(objectName, false, content()), plainLabel(content())};
    field.edit->setPlaceholderText(hint);
    field.edit->setAccessibleName(label);
    field.edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    caption->setBuddy(field.edit);
    field.error->setObjectName(objectName + QStringLiteral("Error"));
    field.error->setWordWrap(true);
    field.error->setProperty("fieldError", true);
    field.error->hide();
    ui::announceWhenShown(field.error);
    column()->addWidget(caption);
    column()->addWidget(field.edit);
    column()->addWidget(field.error);
    connect(field.edit, &QLineEdit::textEdited, field.error, &QWidget::hide);
    return field;
}

void ContactPage::addCode(const QString& qrText, const QString& code)
{
    auto* qr = new QrCodeView(qrText, 200, content());
    qr->setObjectName(QStringLiteral("qrCode"));
    qr->setToolTip(qrText);
    column()->addWidget(qr, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout();
    auto* shown = plainLabel(code, content());
    shown->setObjectName(QStringLiteral("codeText"));
    shown->setStyleSheet(QStringLiteral("font-size: 18pt;"));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addStretch(1);
    row->addWidget(shown);
    auto* copy = makeClipboardButton(code, context_.l10n->secure_code_value(), true, *context_.l10n,
                                     copyAction(), {}, content());
    copy->setObjectName(QStringLiteral("copyCodeButton"));
    copy->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(copy);
    row->addStretch(1);
    column()->addLayout(row);
}

QLabel* ContactPage::addText(const QString& text, const QString& objectName)
{
    auto* label = plainLabel(text, content());
    label->setObjectName(objectName);
    label->setWordWrap(true);
    column()->addWidget(label);
    return label;
}

CopyAction ContactPage::copyAction() const
{
    const ScreenContext context = context_;
    return [context](const QString& value, const QString& label, bool sensitive) {
        static adapters::QtSystemClipboard system;
        static LockWrenCoreSecureClipboard clipboard(system);
        LockWrenNotifications* notifications = context.notifications;
        ClipboardFeedback feedback{[notifications](const QString& text) { notifications->error(text); },
                                   [notifications](const QString& text) { notifications->info(text); }};
        fireAndForget(copyWithVaultClipboardChoice(*context.container, value, context.l10n->language(), label,
                                                   sensitive, &clipboard, std::move(feedback)));
    };
}

void showFieldError(const ContactPage::Field& field, const std::optional<QString>& error)
{
    field.error->setText(error.value_or(QString()));
    field.error->setVisible(error.has_value());
}

} // namespace lockwren::app
