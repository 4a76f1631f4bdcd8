#include "app/features/screen_capture/should_use_secure_clipboard.h"

#include <QPointer>

#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

ShouldUseSecureClipboard::ShouldUseSecureClipboard(SecureClipboardPrefPersistor& persistor, int vaultIndex,
                                                   QObject* parent)
    : QObject(parent), persistor_(persistor), vaultIndex_(vaultIndex)
{
    fireAndForget(readStoredChoice());
}

void ShouldUseSecureClipboard::set(bool activated)
{
    setByUser_ = true;
    fireAndForget(persistor_.toggleSecureClipboard(vaultIndex_, activated));
    if (value_ == activated) return;
    value_ = activated;
    Q_EMIT changed(activated);
}

QCoro::Task<void> ShouldUseSecureClipboard::readStoredChoice()
{
    QPointer<ShouldUseSecureClipboard> self(this);
    auto reading = persistor_.isSecureClipboardActivated(vaultIndex_);
    const bool stored = co_await std::move(reading);
    // A choice the user made while the stored one was on its way wins.
    if (!self || setByUser_) co_return;
    set(stored);
    setByUser_ = false;
}

} // namespace lockwren::app
