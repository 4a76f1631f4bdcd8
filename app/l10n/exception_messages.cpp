/*
 * Chooses the text shown for a failure by looking up the exception's kind name in the exception
 * table and filling that row with values read from the concrete exception type. Before that, the
 * chain of causes is searched for a transport failure, whose own text goes to stderr while the
 * user gets the row "OtherAPIException" instead. exceptionMessage and both failureTextForm
 * overloads share this search through networkFailureText.
 */
#include "app/l10n/exception_messages.h"

#include "core/utils/http/http_transport_error.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lockwren {

namespace {

// Compares whole keys, case included. The result points into the table itself, so the caller does
// not free it; null means that no row has this key.
const CatalogueText* findExceptionRow(const char* kind)
{
    for (const auto& row : exceptionMessageTexts())
        if (std::strcmp(row.key, kind) == 0) return &row;
    return nullptr;
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// "Laptop, Phone": the devices' names in the order given.
QString deviceNames(const std::vector<DeviceWithoutPassword>& devices)
{
    QStringList names;
    for (const auto& device : devices)
        names.append(fromStd(device.name));
    return names.join(QStringLiteral(", "));
}

// The text still holds its placeholders; callers that show a row with values pass it on to
// fillPlaceholders.
QString rowText(const CatalogueText& row, const AppLocalizations& l10n)
{
    return QString::fromUtf8(l10n.isFrench() ? row.french : row.english);
}

// Causes are chained by the core's own wrappers; a chain this long is no real failure's.
constexpr int kMaxCauseDepth = 16;

} // namespace

std::optional<std::string> transportFailureDetail(std::exception_ptr failure)
{
    // A null failure ends the loop at once, which is how a core exception without a cause gives no
    // detail. Depth runs from 0 to 15, so at most 16 links are examined.
    for (int depth = 0; failure && depth < kMaxCauseDepth; ++depth) {
        try {
            // An exception_ptr does not reveal its type, so each link is rethrown and sorted by
            // the handlers.
            std::rethrow_exception(failure);
        } catch (const HttpTransportError& transport) {
            return std::string(transport.what());
        } catch (const LockWrenCoreException& member) {
            // Steps to the cause. The exception being handled stays alive until the handler ends,
            // so overwriting the pointer here is allowed.
            failure = member.error().causeFailure();
            // Skips the break below; an exception of any other type reaches it and ends the
            // search.
            continue;
        } catch (...) {
        }
        break;
    }
    return std::nullopt;
}

std::optional<QString> networkFailureText(std::exception_ptr failure, const AppLocalizations& l10n)
{
    const auto detail = transportFailureDetail(std::move(failure));
    if (!detail) return std::nullopt;
    std::fprintf(stderr, "Network failure: %s\n", detail->c_str());
    // The pointer is used directly, so the table has to keep the row "OtherAPIException".
    return rowText(*findExceptionRow("OtherAPIException"), l10n);
}

QString failureTextForm(std::exception_ptr failure, const AppLocalizations& l10n)
{
    if (auto network = networkFailureText(failure, l10n)) return *network;
    return fromStd(describeFailure(failure));
}

QString failureTextForm(const LockWrenCoreException& exception, const AppLocalizations& l10n)
{
    // Only the causes are searched here, since the exception itself is already known to be a core
    // exception.
    if (auto network = networkFailureText(exception.error().causeFailure(), l10n)) return *network;
    return fromStd(exception.toString());
}

std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n,
                                        std::chrono::system_clock::time_point now)
{
    // The row is looked up first, so a kind without a row gives none even when a transport failure
    // lies behind it.
    const auto* row = findExceptionRow(exception.kindName());
    if (!row) return std::nullopt;
    if (dynamic_cast<const UnhandledException*>(&exception))
        if (auto network = networkFailureText(exception.error().causeFailure(), l10n)) return network;
    const auto text = rowText(*row, l10n);
    // Prepared before the kind is known, so a transport failure is logged here even if the chosen
    // text does not insert the error.
    const auto error = failureTextForm(exception, l10n);

    // The kinds are final, so a cast names exactly one kind.
    if (const auto* e = dynamic_cast<const AuthBlockedException*>(&exception))
        // A date already past reads "0s", never a negative wait.
        return fillPlaceholders(text, {{QStringLiteral("seconds"),
                                        QString::number(std::max<std::int64_t>(0, e->secondsFrom(now)))}});
    // In each of these branches the placeholder name must match the one in the table's text: a
    // name that differs leaves the braces visible to the user.
    if (const auto* e = dynamic_cast<const CannotDeleteConnectorAccountException*>(&exception))
        return fillPlaceholders(
            text, {{QStringLiteral("status"), fromStd(std::string(deletionStatusName(e->status())))}});
    if (const auto* e = dynamic_cast<const ConnectorAccountConnectionRefusedException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("statusCode"), QString::number(e->statusCode())}});
    if (const auto* e = dynamic_cast<const ContactMessageDecryptionException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("contactName"), fromStd(e->contactName())}});
    if (const auto* e = dynamic_cast<const DataBackupNeedsPasswordsError*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("devices"), deviceNames(e->devices())}});
    if (const auto* e = dynamic_cast<const ServerBigProblemException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("message"), fromStd(e->message())}});
    if (const auto* e = dynamic_cast<const UnableToDecryptProSharedVaultException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("sharedVaultName"), fromStd(e->sharedVaultName())}});
    if (const auto* e = dynamic_cast<const VaultNameAlreadyInUseException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("name"), fromStd(e->name())}});
    if (const auto* e = dynamic_cast<const FileDoesNotExistException*>(&exception))
        return fillPlaceholders(text, {{QStringLiteral("filename"), fromStd(e->filename())}});
    if (const auto* e = dynamic_cast<const ReadFileException*>(&exception))
        return fillPlaceholders(
            text, {{QStringLiteral("filename"), fromStd(e->filename())}, {QStringLiteral("error"), error}});
    // Kinds without values of their own end here. A text that has no {error} ignores the pair.
    return fillPlaceholders(text, {{QStringLiteral("error"), error}});
}

std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n)
{
    return exceptionMessage(exception, l10n, std::chrono::system_clock::now());
}

QString appStartErrorMessage(const AppLocalizations& l10n)
{
    const auto* row = findExceptionRow("AppStartError");
    // The empty list still needs the pass, because fillPlaceholders is what inserts
    // {supportEmail}.
    return fillPlaceholders(rowText(*row, l10n), {});
}

} // namespace lockwren
