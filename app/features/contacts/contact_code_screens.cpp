/*
 * Shows a recovery code meant for a contact, with its expiry, and a button that returns to the
 * vault screen. The kind selects the screen name, the title and the QR text; anything other than
 * data is treated as a master password recovery.
 */
#include "app/features/contacts/contact_code_screens.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/features/contacts/contact_rules.h"
#include "app/routing/app_router.h"

namespace lockwren::app {

ContactRecoveryCodeScreen::ContactRecoveryCodeScreen(const ScreenContext& context, RecoveryCodeKind kind,
                                                     const QString& code, const QString& contactName,
                                                     const DateTime& expiry)
    : ContactPage(context,
                  kind == RecoveryCodeKind::data ? QStringLiteral("ContactBackupToRestoreScreen")
                                                 : QStringLiteral("ContactMasterPasswordToRestoreScreen"),
                  kind == RecoveryCodeKind::data ? context.l10n->contact_backup_to_restore_title()
                                                 : context.l10n->contact_password_to_restore_title())
{
    const AppLocalizations& l10n = *context.l10n;
    const ExpiryTexts when = expiryTexts(expiry, l10n.language());
    addText(l10n.contact_recovery_code_explanation(contactName, when.date, when.time),
            QStringLiteral("recoveryExplanation"));
    // The QR text is built for the kind of recovery, while the bare code is passed beside it.
    addCode(kind == RecoveryCodeKind::data ? dataRecoveryQrText(code) : passwordRecoveryQrText(code), code);
    column()->addStretch(1);
    QPushButton* finish = addWideButton(l10n.finish(), QStringLiteral("finishButton"));
    // The context is captured by value because the click comes after the constructor's reference
    // may have ended.
    connect(finish, &QPushButton::clicked, this, [context] { returnToVaultScreen(context); });
    setFocusProxy(finish);
}

} // namespace lockwren::app
