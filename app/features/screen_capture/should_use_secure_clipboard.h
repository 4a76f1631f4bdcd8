#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include "core/api/local_persistors/settings_persistors.h"

namespace lockwren::app {

// The secure-clipboard choice of one vault: true at once, then the stored choice when it arrives
// (written back, so that after the first read the setting exists in the store). Setting it stores
// the value without waiting and shows it at once.
class ShouldUseSecureClipboard : public QObject {
    Q_OBJECT
public:
    ShouldUseSecureClipboard(SecureClipboardPrefPersistor& persistor, int vaultIndex,
                             QObject* parent = nullptr);

    bool value() const { return value_; }
    void set(bool activated);

Q_SIGNALS:
    void changed(bool activated);

private:
    QCoro::Task<void> readStoredChoice();

    SecureClipboardPrefPersistor& persistor_;
    int vaultIndex_;
    bool value_ = true;
    bool setByUser_ = false;
};

} // namespace lockwren::app
