/*
 * Carries a document's unknown keys through a read and a write, and bounds the counter that its
 * ids come from. The loaded object is first reduced to its keys, with null for the values the
 * document writes itself; the merge later fills those places with generated values.
 */
#include "core/features/pro_vault/document_json.h"

#include "core/features/perso_vault/perso_sync_rules.h"

#include <algorithm>
#include <stdexcept>

namespace lockwren {

Json rawProVaultContentMergeMaps(const Json& loaded, Json generated)
{
    Json merged = Json::object();
    auto& generatedMembers = generated.get_ref<Json::object_t&>();
    // Flags by position the generated members already placed, so the last loop appends only the
    // rest. Loaded {b, x} with generated {a, b} gives b with its generated value, x, then a.
    std::vector<bool> taken(generatedMembers.size(), false);
    if (loaded.is_object()) {
        for (const auto& loadedMember : loaded.get_ref<const Json::object_t&>()) {
            const std::string& key = loadedMember.first;
            const auto it = std::find_if(generatedMembers.begin(), generatedMembers.end(),
                                         [&key](const auto& member) { return member.first == key; });
            if (it == generatedMembers.end()) {
                document_json::append(merged, key, loadedMember.second);
            } else {
                // Only the value is moved out: the key must stay readable for later searches.
                taken[static_cast<std::size_t>(it - generatedMembers.begin())] = true;
                document_json::append(merged, key, std::move(it->second));
            }
        }
    }
    auto member = generatedMembers.begin();
    for (std::size_t i = 0; i < taken.size(); ++i, ++member) {
        if (!taken[i]) document_json::append(merged, member->first, std::move(member->second));
    }
    return merged;
}

Json keptLoadedKeys(const Json& loaded, std::initializer_list<std::string_view> writtenKeys)
{
    Json kept = Json::object();
    // Unlike the merge, this throws when `loaded` is not an object.
    for (const auto& [key, value] : loaded.get_ref<const Json::object_t&>()) {
        const bool written = std::find(writtenKeys.begin(), writtenKeys.end(), key) != writtenKeys.end();
        document_json::append(kept, key, written ? Json(nullptr) : value);
    }
    return kept;
}

std::int64_t document_json::counterCovering(std::int64_t counter, std::string_view id)
{
    const std::optional<std::int64_t> held = elementCounterAfter(id, "");
    // Never lowers: with a held 7, a counter of 12 stays 12.
    return held ? std::max(counter, *held) : counter;
}

std::int64_t document_json::nextCounter(std::int64_t counter)
{
    // Checked before adding, so the highest counter returned is kMaxElementCounter itself.
    if (counter >= kMaxElementCounter) throw std::overflow_error("The element counter is exhausted");
    return counter + 1;
}

} // namespace lockwren
