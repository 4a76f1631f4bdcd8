#pragma once

// Making a trusted contact: the invitation (its names, then its code, QR code and message) on the
// inviter's side, the code read and the new contact named on the invitee's side.

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "app/features/contacts/contact_list_providers.h"
#include "app/features/contacts/contact_page.h"
#include "app/routing/app_routes.h"
#include "core/features/trusted_contacts/trusted_contact_message.h"

class QLabel;

namespace lockwren::app {

class TransferCodeRow;

// The relationship an invitation opened with an initial name reuses: the one contact of that name,
// none when no contact or several have it (a new invitation then).
std::optional<std::string> reinvitedRelationship(const std::optional<QString>& initialName,
                                                 const std::vector<Contact>& contacts);

// The text of a failed code read: the self-invitation's own message, "Invalid code" for anything
// else (a wrong code included).
QString contactCodeFailureText(const LockWrenCoreException& failure, const QString& reason,
                               const AppLocalizations& l10n);

class NewContactScreen : public ContactPage {
    Q_OBJECT
public:
    NewContactScreen(const ScreenContext& context, std::optional<QString> initialName);
    QCoro::Task<void> submit();

private:
    std::optional<QString> initialName_;
    Field name_;
    Field displayName_;
    bool running_ = false;
};

class NewContactQRScreen : public ContactPage {
    Q_OBJECT
public:
    NewContactQRScreen(const ScreenContext& context, const ContactInvitationRoute& route);
    QLabel* message() const { return message_; }

private:
    QLabel* message_;
};

class NewContactScanScreen : public ContactPage {
    Q_OBJECT
public:
    explicit NewContactScanScreen(const ScreenContext& context);
    TransferCodeRow* codeRow() const { return code_; }
    QCoro::Task<void> submit();

private:
    TransferCodeRow* code_;
    bool running_ = false;
};

// Names the contact of an invitation read just before (held here, in memory, until accepted or the
// screen goes; wiped then).
class NewContactSetNameScreen : public ContactPage {
    Q_OBJECT
public:
    NewContactSetNameScreen(const ScreenContext& context, TrustedContactData invitation);
    ~NewContactSetNameScreen() override;
    QCoro::Task<void> submit();
    // Whether the invitation is still held (not yet accepted).
    bool holdsInvitation() const { return !invitation_.secretKey.empty(); }

private:
    TrustedContactData invitation_;
    Field name_;
    bool running_ = false;
};

} // namespace lockwren::app
