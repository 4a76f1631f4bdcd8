#pragma once

// The one-time recovery codes a user hands a trusted contact back: the contact's data backup and
// master-password backup, each as a QR code and a code with its expiry.

#include "app/features/contacts/contact_page.h"
#include "core/utils/date_time.h"

namespace lockwren::app {

enum class RecoveryCodeKind { data, masterPassword };

class ContactRecoveryCodeScreen : public ContactPage {
    Q_OBJECT
public:
    ContactRecoveryCodeScreen(const ScreenContext& context, RecoveryCodeKind kind, const QString& code,
                              const QString& contactName, const DateTime& expiry);
};

} // namespace lockwren::app
