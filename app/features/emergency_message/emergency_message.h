#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

#include "app/features/platform_name.h"
#include "core/api/lockwren_api/app_information_records.h"

namespace lockwren::app {

// The maker's incident notice as the banner shows it.
struct EmergencyMessage {
    std::optional<QDateTime> publishDate;
    std::optional<QDateTime> expirationDate;
    std::optional<QString> minVersion;
    std::optional<QString> maxVersion;
    std::optional<QString> link;
    // Always exactly "fr" and "en".
    std::map<QString, QString> messageByLanguage;
    bool hideOnAndroid = false;
    bool hideOnIOS = false;
    bool hideOnMacOS = false;
    bool hideOnWindows = false;
    bool hideOnLinux = false;

    // Dates are ISO-8601; one that does not read throws std::invalid_argument.
    static EmergencyMessage fromDTO(const EmergencyMessageDto& dto);
    friend bool operator==(const EmergencyMessage&, const EmergencyMessage&) = default;
};

struct EmergencyMessageWithCheckInterval {
    std::optional<EmergencyMessage> emergencyMessage;
    double emergencyMessageCheckIntervalInMinutes = 60;

    static EmergencyMessageWithCheckInterval fromDTO(const EmergencyMessageResponseDto& dto);
};

struct EmergencyMessageBannerState {
    bool isExpanded = false;
    std::optional<EmergencyMessage> emergencyMessageToDisplay;
    friend bool operator==(const EmergencyMessageBannerState&, const EmergencyMessageBannerState&) = default;
};

// Whether the message concerns `runningVersion` on `platform` at `now`: within its version bounds
// (both included), published and not yet expired. A version that is not three dot-separated
// numbers throws std::invalid_argument.
bool shouldDisplayEmergencyMessage(const EmergencyMessage& message, const QString& runningVersion,
                                   const QDateTime& now, PlatformName platform);

// The banner after a fetch: a new or changed message opens expanded, the same message keeps the
// user's choice, and no message (or one that does not apply) takes the banner away.
EmergencyMessageBannerState nextBannerState(const EmergencyMessageBannerState& previous,
                                            const std::optional<EmergencyMessage>& fetched, bool applies);

// The text for `languageCode`: that language's entry, else the English one, else the default
// incident sentence in the interface language.
QString emergencyBannerText(const std::optional<EmergencyMessage>& message, const QString& languageCode);

} // namespace lockwren::app
