/*
 * Builds typed records out of parsed JSON, one field at a time. The larger readers lean on the
 * smaller ones: an events response goes through `readServerEvents`, which in turn uses `readDate`,
 * and the transfer and invitation records share `readCodeIdentifier`. Each reader hands its
 * context `at` down to the field helpers. A bad field throws out of the whole reader, so no
 * half-filled record or partial list reaches a caller; only `readInsertedEventIdsMap` answers bad
 * contents with nothing instead. No state is kept between calls.
 */
#include "core/api/lockwren_api/record_reading.h"

#include "core/api/lockwren_api/api_reply.h"

#include <charconv>
#include <set>
#include <stdexcept>

namespace lockwren::api {

DateTime readDate(const ReadContext& at, const Json& object, std::string_view key)
{
    // Outside the `try`, so a failure to read the text keeps its own error and only a parse
    // failure becomes "a date-time".
    const auto text = readText(at, object, key);
    try {
        return DateTime::parse(text);
    } catch (const std::invalid_argument&) {
        // Must leave by throwing: no value is returned after it.
        failType(at, key, "a date-time");
    }
}

std::vector<ServerEventResponse> readServerEvents(const ReadContext& at, const Json& object,
                                                  std::string_view key)
{
    std::vector<ServerEventResponse> events;
    for (const auto& element : readArray(at, object, key)) {
        ServerEventResponse event;
        event.eventIndex = readInteger(at, element, "eventIndex");
        // Both ends are allowed: 0 and `kMaxEventIndex` pass, -1 fails the whole list.
        if (event.eventIndex < 0 || event.eventIndex > kMaxEventIndex)
            failType(at, "eventIndex", "an event index");
        event.encryptedData = readText(at, element, "encryptedData");
        readDate(at, element, "createdAt"); // required and checked, then dropped
        events.push_back(std::move(event));
    }
    return events;
}

PersoVaultEventsResponse readEventsResponse(const ReadContext& at, const Json& object)
{
    return {readServerEvents(at, object, "events"),
            readIntegerList(at, object, "otherDevicesMissingEventIds")};
}

std::vector<DeviceSyncStatusResponse> readDeviceSyncStatuses(const ReadContext& at, const Json& object)
{
    std::vector<DeviceSyncStatusResponse> devices;
    // An empty array gives an empty list; one bad device fails them all.
    for (const auto& element : readArray(at, object, "devices")) {
        DeviceSyncStatusResponse device;
        device.deviceIndex = readInteger(at, element, "deviceIndex");
        device.appVersion = readText(at, element, "appVersion");
        device.lastEventIndex = readInteger(at, element, "lastEventIndex");
        device.missingEventIndices = readIntegerList(at, element, "missingEventIndices");
        device.createdAt = readDate(at, element, "createdAt");
        device.activeAt = readDate(at, element, "activeAt");
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<std::map<std::int64_t, std::int64_t>>
readInsertedEventIdsMap(const ReadContext& at, const Json& object,
                        std::span<const EncryptedEventQueueItem> uploaded)
{
    const auto& inserted = readObject(at, object, "insertedEventIdsMap");
    // A set, so a temp id repeated in `uploaded` counts once in the final size comparison.
    std::set<std::int64_t> expected;
    for (const auto& item : uploaded)
        expected.insert(item.tempId);

    std::map<std::int64_t, std::int64_t> result;
    std::set<std::int64_t> indexes;
    for (const auto& [name, value] : inserted.items()) {
        std::int64_t tempId = 0;
        const auto* end = name.data() + name.size();
        const auto parsed = std::from_chars(name.data(), end, tempId);
        // `from_chars` stops at the first character it cannot use: "12x" yields 12 but leaves
        // `ptr` before `end`, so it is refused. An overflowing number is refused through `ec`.
        if (name.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
        // Distinct names can parse to one id: "7" and "07" both give 7, and the second is refused.
        if (!expected.contains(tempId) || result.contains(tempId)) return std::nullopt;
        // Checked before `get`, which would quietly cut 3.7 down to 3.
        if (!isJsonInteger(value)) return std::nullopt;
        const auto index = value.get<std::int64_t>();
        if (index < 0 || index > kMaxEventIndex || !indexes.insert(index).second) return std::nullopt;
        result.emplace(tempId, index);
    }
    // Each entry kept is expected and distinct, so equal sizes mean full coverage. With 5 and 6
    // uploaded, {"5": 10} gives 1 against 2 and is refused; no uploads and an empty object give an
    // empty map.
    if (result.size() != expected.size()) return std::nullopt;
    return result;
}

std::string readCodeIdentifier(const ReadContext& at, const Json& object, std::string_view key)
{
    auto id = readText(at, object, key);
    if (id.find('-') != std::string::npos) throwRefusal({ApiFailure::other, "Bad response"});
    return id;
}

PhysicalDataTransferServerMetadata readTransferMetadata(const ReadContext& at, const Json& object)
{
    return {readCodeIdentifier(at, object, "syncId"), readDate(at, object, "expirationDate")};
}

TrustedContactInvitationResponse readInvitationResponse(const ReadContext& at, const Json& object)
{
    return {readCodeIdentifier(at, object, "invitationId"), readDate(at, object, "expirationDate")};
}

V5MigrateTrustedContactRelationshipResult readV5ContactResult(const ReadContext& at, const Json& object)
{
    // This key has a capital S in "RelationShip", unlike the "contactRelationshipId" read when a
    // relationship is created; JSON names are case-sensitive, so the two cannot be swapped.
    return {readText(at, object, "contactRelationShipId"), readOptionalText(at, object, "contactVaultId")};
}

} // namespace lockwren::api
