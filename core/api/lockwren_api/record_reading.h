#pragma once

#include "core/api/lockwren_api/api_json_reading.h"
#include "core/api/lockwren_api/app_information_records.h"
#include "core/api/lockwren_api/perso_vault_sync_records.h"
#include "core/api/lockwren_api/physical_transfer_records.h"

#include <map>
#include <optional>
#include <span>

// Reading the records of the personal server's answers (pure; failures are thrown).
namespace lockwren::api {

DateTime readDate(const ReadContext& at, const Json& object, std::string_view key);

std::vector<ServerEventResponse> readServerEvents(const ReadContext& at, const Json& object,
                                                  std::string_view key);
PersoVaultEventsResponse readEventsResponse(const ReadContext& at, const Json& object);
std::vector<DeviceSyncStatusResponse> readDeviceSyncStatuses(const ReadContext& at, const Json& object);

// The server's "insertedEventIdsMap" (an object must be there). Nothing when it does not give one
// distinct index in [0, kMaxEventIndex] to each uploaded temp id and to nothing else: the caller
// then fails the upload as incomplete rather than file an event under a wrong index.
std::optional<std::map<std::int64_t, std::int64_t>>
readInsertedEventIdsMap(const ReadContext& at, const Json& object,
                        std::span<const EncryptedEventQueueItem> uploaded);

// An identifier that later becomes the first part of a "<id>-<code>" text: a "-" in it would make
// that text ambiguous, so it is refused as a bad answer.
std::string readCodeIdentifier(const ReadContext& at, const Json& object, std::string_view key);

PhysicalDataTransferServerMetadata readTransferMetadata(const ReadContext& at, const Json& object);
TrustedContactInvitationResponse readInvitationResponse(const ReadContext& at, const Json& object);
V5MigrateTrustedContactRelationshipResult readV5ContactResult(const ReadContext& at, const Json& object);

} // namespace lockwren::api
