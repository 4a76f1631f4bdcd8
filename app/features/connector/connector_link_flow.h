#pragma once

// A partner's link once the user chose and unlocked a vault for it: log in at the partner with the
// account the vault holds, import the partner's account with the link's token, or open the
// creation form. Also the log-in every connector screen shares.

#include "app/routing/screen_context.h"
#include "core/cryptography/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lockwren {
class AppLocalizations;
class LockWrenCoreException;
} // namespace lockwren

namespace lockwren::app {

// The translated text of a core failure, as the connector messages insert it.
QString connectorFailureReason(const LockWrenCoreException& failure, const AppLocalizations& l10n);

// Logs in at the partner under the overlay and opens the partner's page for the session (https
// only; its address is never logged). A failure shows "Cannot connect: …". True when logged in.
QCoro::Task<bool> connectAtPartner(ScreenContext context, std::string url, std::string userId,
                                   std::shared_ptr<const SecretBytes> password,
                                   std::optional<std::string> buttonId);

// What the vault chooser runs for a partner's link once vault `vaultIndex` is unlocked; `chooser`
// is the chooser's page (once it is gone, no page is closed or opened).
QCoro::Task<void> onChooseVaultForConnectorLink(ScreenContext context, QPointer<QObject> chooser, QUrl link,
                                                std::int64_t vaultIndex, bool isPro);

} // namespace lockwren::app
