#include "core/features/perso_vault/perso_vault_content.h"

#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

namespace lockwren {

PersoVaultMetadata PersoVaultMetadata::fromJson(const Json& json)
{
    if (!json.is_object()) throw JsonReadError("\"metadata\" must be an object");
    if (!jsonFind(json, "syncID")) throw JsonReadError("\"syncID\" is missing");
    return {readJsonInt64(json, "currentDeviceIndex"), readJsonOptionalText(json, "syncID"),
            readJsonText(json, "syncAuthCode"), readJsonText(json, "syncKey"),
            readJsonInt64(json, "lastElementIndex")};
}

Json PersoVaultMetadata::toJson() const
{
    Json out = Json::object();
    out.emplace("currentDeviceIndex", currentDeviceIndex_);
    out.emplace("syncID", syncID_ ? Json(*syncID_) : Json(nullptr));
    out.emplace("syncAuthCode", syncAuthCode_);
    out.emplace("syncKey", syncKey_);
    out.emplace("lastElementIndex", lastElementIndex_);
    return out;
}

PersoVaultMetadata PersoVaultMetadata::withSyncID(std::optional<std::string> syncID) const
{
    PersoVaultMetadata copy = *this;
    copy.syncID_ = std::move(syncID);
    return copy;
}

PersoVaultMetadata PersoVaultMetadata::withLastElementIndex(std::int64_t lastElementIndex) const
{
    PersoVaultMetadata copy = *this;
    copy.lastElementIndex_ = lastElementIndex;
    return copy;
}

std::vector<LockWrenEvent> RawPersoVaultContent::allEvents() const
{
    std::vector<LockWrenEvent> all;
    all.reserve(eventList.events.size() + eventQueue.size());
    for (const auto& [index, event] : eventList.events)
        all.push_back(event);
    all.insert(all.end(), eventQueue.begin(), eventQueue.end());
    return all;
}

RawPersoVaultContent RawPersoVaultContent::fromJsonText(std::string_view text,
                                                        const EventListSerializer::FailureReporter& report)
{
    const Json json = parseJson(text);
    if (!json.is_object()) throw JsonReadError("The vault content must be an object");
    RawPersoVaultContent content;
    if (const Json* list = jsonFind(json, "eventList"))
        content.eventList = EventListSerializer::fromJson(*list, report);
    if (const Json* queue = jsonFind(json, "eventQueue")) {
        if (!queue->is_array()) throw JsonReadError("\"eventQueue\" must be an array");
        content.eventQueue.reserve(queue->size());
        for (const Json& event : *queue)
            content.eventQueue.push_back(LockWrenEvent::fromJsonSafe(event));
    }
    if (const Json* metadata = jsonFind(json, "metadata"))
        content.metadata = PersoVaultMetadata::fromJson(*metadata);
    return content;
}

std::string RawPersoVaultContent::toJsonText() const
{
    Json queue = Json::array();
    queue.get_ref<Json::array_t&>().reserve(eventQueue.size());
    for (const auto& event : eventQueue)
        queue.push_back(event.toJsonSafe());
    Json out = Json::object();
    out.emplace("eventList", EventListSerializer::toJson(eventList));
    out.emplace("eventQueue", std::move(queue));
    out.emplace("metadata", metadata.toJson());
    return out.dump();
}

PersoDataFileContent PersoDataFileContent::parse(std::string_view text)
{
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos || text.find('\n', newline + 1) != std::string_view::npos)
        throw VaultFileShapeError();
    return {std::string(text.substr(0, newline)), std::string(text.substr(newline + 1))};
}

} // namespace lockwren
