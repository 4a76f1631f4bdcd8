/*
 * Turns the server's incident notice into what the banner shows. fromDTO converts the answer,
 * shouldDisplayEmergencyMessage tests it against version, time and platform, nextBannerState
 * combines that verdict with the previous banner, and emergencyBannerText picks the sentence. The
 * functions keep no state of their own: the time, version, platform and previous banner come in as
 * arguments.
 */
#include "app/features/emergency_message/emergency_message.h"

#include <stdexcept>

#include "app/utils/text_utils.h"

namespace lockwren::app {
namespace {

// An absent date stays absent, which later means no limit on that side; a date that is present but
// unreadable throws, and the whole conversion fails with it.
std::optional<QDateTime> readMoment(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    const QDateTime moment = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODateWithMs);
    // The date itself is the server's: it is not quoted, so nothing it holds reaches a report.
    if (!moment.isValid()) throw std::invalid_argument("Unreadable date in the emergency message");
    return moment;
}

std::optional<QString> readText(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

bool hiddenOn(const EmergencyMessage& message, PlatformName platform)
{
    switch (platform) {
    case PlatformName::android:
        return message.hideOnAndroid;
    case PlatformName::iOS:
        return message.hideOnIOS;
    case PlatformName::macOS:
        return message.hideOnMacOS;
    case PlatformName::windows:
        return message.hideOnWindows;
    case PlatformName::linux:
        return message.hideOnLinux;
    }
    // Reached only by a value outside the cases above, for which nothing is hidden.
    return false;
}

} // namespace

EmergencyMessage EmergencyMessage::fromDTO(const EmergencyMessageDto& dto)
{
    EmergencyMessage message;
    message.publishDate = readMoment(dto.publishDate);
    message.expirationDate = readMoment(dto.maxDate);
    message.minVersion = readText(dto.minVersion);
    message.maxVersion = readText(dto.maxVersion);
    message.link = readText(dto.link);
    // Both keys are entered even when the server sent no text; the empty string then counts as
    // missing in emergencyBannerText.
    message.messageByLanguage = {{QStringLiteral("fr"), readText(dto.fr).value_or(QString())},
                                 {QStringLiteral("en"), readText(dto.en).value_or(QString())}};
    // A flag the server left out does not hide the message.
    message.hideOnAndroid = dto.hideAndroid.value_or(false);
    message.hideOnIOS = dto.hideIOS.value_or(false);
    message.hideOnMacOS = dto.hideMacOS.value_or(false);
    message.hideOnWindows = dto.hideWindows.value_or(false);
    message.hideOnLinux = dto.hideLinux.value_or(false);
    return message;
}

EmergencyMessageWithCheckInterval
EmergencyMessageWithCheckInterval::fromDTO(const EmergencyMessageResponseDto& dto)
{
    EmergencyMessageWithCheckInterval result;
    if (dto.emergencyMessageDto)
        result.emergencyMessage = EmergencyMessage::fromDTO(*dto.emergencyMessageDto);
    // Copied with or without a message, since the poller needs the interval to time its next
    // request.
    result.emergencyMessageCheckIntervalInMinutes = dto.emergencyMessageCheckFrequencyInMinutes;
    return result;
}

bool shouldDisplayEmergencyMessage(const EmergencyMessage& message, const QString& runningVersion,
                                   const QDateTime& now, PlatformName platform)
{
    // Without bounds every version is concerned, and the running one is not even compared. Bounds
    // 2.0.0 and 2.3.0 take in 2.3.0 but not 2.4.0; a maximum of 2.3.0 alone takes in 1.0.0 as
    // well.
    bool versionConcerned = true;
    if (message.minVersion && message.maxVersion)
        versionConcerned = isVersionBetweenVersions(*message.minVersion, *message.maxVersion, runningVersion);
    else if (message.maxVersion)
        versionConcerned = isVersionLowerOrEqual(runningVersion, *message.maxVersion);
    else if (message.minVersion)
        versionConcerned = isVersionGreaterOrEqual(runningVersion, *message.minVersion);
    // The start is included and the end is not: a message published at 10:00 and expiring at 12:00
    // shows at 10:00 sharp and no longer at 12:00 sharp.
    const bool published = !message.publishDate || now >= *message.publishDate;
    const bool expired = message.expirationDate && now >= *message.expirationDate;
    return versionConcerned && published && !expired && !hiddenOn(message, platform);
}

EmergencyMessageBannerState nextBannerState(const EmergencyMessageBannerState& previous,
                                            const std::optional<EmergencyMessage>& fetched, bool applies)
{
    // The default state forgets the message, so if the same one applies again later it counts as
    // new and opens expanded.
    if (!fetched || !applies) return {};
    // The whole message is compared, not just its text: a collapsed banner opens again even if
    // only the expiration date moved. An unchanged message leaves a collapsed banner collapsed.
    const bool expanded = previous.isExpanded || !previous.emergencyMessageToDisplay ||
                          *previous.emergencyMessageToDisplay != *fetched;
    return {.isExpanded = expanded, .emergencyMessageToDisplay = fetched};
}

QString emergencyBannerText(const std::optional<EmergencyMessage>& message, const QString& languageCode)
{
    if (message) {
        // An empty entry counts as missing, so a message written in English only is still read in
        // a French interface.
        for (const QString& code : {languageCode, QStringLiteral("en")}) {
            const auto entry = message->messageByLanguage.find(code);
            if (entry != message->messageByLanguage.end() && !entry->second.isEmpty()) return entry->second;
        }
    }
    // Also reached without a message, because the banner sets its text even when it is about to
    // hide. Any language other than French gets the English sentence.
    if (languageCode == QStringLiteral("fr"))
        return QStringLiteral("L'équipe LockWren travaille sur la résolution d'un incident en cours.");
    return QStringLiteral("The LockWren team is currently working on the resolution of an incident.");
}

} // namespace lockwren::app
