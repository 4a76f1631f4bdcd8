/*
 * Turns device records and statuses into list rows without reading any provider. The two public
 * row functions choose the id, the detail lines and whether there is a menu, then pass them to
 * deviceRow, which adds what both kinds share. The row ids must keep the form that the views'
 * openMenu compares with.
 */
#include "app/features/devices/device_rows.h"

#include "app/components/lists/detail_row_delegate.h"
#include "app/l10n/exception_messages.h"
#include "app/theme/theme.h"
#include "app/utils/relative_time.h"

#include <QLocale>

namespace lockwren::app {
namespace {

// A device row's common part: this device's suffix, the menu, what a screen reader says.
KeyedRow deviceRow(QString id, QString name, DetailRow detail, bool current, const AppLocalizations& l10n)
{
    KeyedRow row;
    row.id = std::move(id);
    row.title = std::move(name);
    if (current) {
        detail.titleSuffix = QStringLiteral(" (") + l10n.current_device_short() + QStringLiteral(")");
        detail.suffixColour = theme::secondary;
    }
    // Joins the title, its suffix and the detail lines with commas, so a screen reader gets the
    // whole row as one sentence.
    QStringList spoken{row.title + detail.titleSuffix};
    for (const DetailLine& line : detail.lines)
        spoken << line.text;
    row.accessibleText = spoken.join(QStringLiteral(", "));
    row.extra = detailRowValue(detail);
    return row;
}

} // namespace

QDateTime toQDateTime(const DateTime& moment)
{
    // Goes through ISO text with milliseconds; text that Qt cannot parse would give an invalid
    // QDateTime.
    return QDateTime::fromString(QString::fromStdString(moment.toIsoString()), Qt::ISODateWithMs);
}

QString shortDate(const DateTime& moment, const AppLocalizations& l10n)
{
    // Converted to local time before the day is taken: 23:30 UTC on the 4th is the 5th at UTC+2.
    return QLocale(l10n.localeName())
        .toString(toQDateTime(moment).toLocalTime().date(), QLocale::ShortFormat);
}

KeyedRow persoDeviceRow(const Device& device, const DeviceStatus* status, bool current, const QDateTime& now,
                        const AppLocalizations& l10n)
{
    DetailRow detail;
    // Matches PersoDeviceListView::openMenu, which refuses this device.
    detail.hasMenu = !current;
    if (status) {
        // Keeps the language alone: "pt_BR" gives "pt".
        const QString language = l10n.localeName().left(2);
        // Date and version come from the status, not from the device record's own fields.
        detail.lines = {
            {l10n.device_list_added_on(shortDate(status->createdAt, l10n)), {}},
            {l10n.last_active(formatRelativeTime(toQDateTime(status->activeAt), now, language)), {}},
            {l10n.device_list_app_version(QString::fromStdString(status->appVersion)), {}},
        };
    } else {
        detail.lines = {{l10n.missing_status(), theme::orange}};
    }
    return deviceRow(QString::number(device.index), QString::fromStdString(device.name), std::move(detail),
                     current, l10n);
}

// Needs no separate status, as the server's record already carries all four lines.
KeyedRow proDeviceRow(const ProAuthorizedDevice& device, bool current, const AppLocalizations& l10n)
{
    DetailRow detail;
    detail.hasMenu = true;
    detail.lines = {
        {l10n.device_list_device_type(QString::fromStdString(device.deviceType)), {}},
        {l10n.device_list_os_version(QString::fromStdString(device.osVersion)), {}},
        {l10n.device_list_app_version(QString::fromStdString(device.appVersion)), {}},
        {l10n.device_list_added_on(shortDate(device.createdAt, l10n)), {}},
    };
    return deviceRow(QString::fromStdString(device.deviceId), QString::fromStdString(device.deviceName),
                     std::move(detail), current, l10n);
}

QString revocationDetail(const LockWrenCoreException& failure, const QString& translated)
{
    const std::string& detail = failure.error().textValue();
    // A transport failure's own text is the library's and may name the server; the translated
    // message says it in the catalogue's words.
    if (detail.empty() || transportFailureDetail(failure.error().causeFailure())) return translated;
    return QString::fromStdString(detail);
}

} // namespace lockwren::app
