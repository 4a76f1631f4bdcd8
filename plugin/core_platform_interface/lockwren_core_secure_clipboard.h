#pragma once

#include <QCoro/QCoroTask>

#include <string>

#include "plugin/core_platform_interface/system_clipboard.h"

namespace lockwren {

// The core's clipboard copy: a sensitive text goes through the platform's sensitive copy (cleared
// after 45 seconds when the open vault's secure clipboard is on, never otherwise); any other text
// goes on the system clipboard as it is.
class LockWrenCoreSecureClipboard {
public:
    static constexpr std::int32_t kSecondsToLive = 45;

    explicit LockWrenCoreSecureClipboard(SystemClipboard& clipboard) : clipboard_(clipboard) {}

    // Failures of the platform copy are raised unchanged.
    QCoro::Task<void> setClipboard(std::string textToCopy, bool isSensitive, bool useSecureClipboard);

private:
    SystemClipboard& clipboard_;
};

// The four Android autofill operations, answered by the platform instance (false off Android).
class LockWrenCoreAndroidAutofillConfig {
public:
    static QCoro::Task<bool> isAndroidAutofillServiceSupported();
    static QCoro::Task<bool> checkIfLockWrenIsTheDefaultAndroidAutofillService();
    static QCoro::Task<bool> promptUserToChoseAndroidAutofillService();
    static QCoro::Task<bool> stopBeingTheDefaultAndroidAutofillService();
};

} // namespace lockwren
