/*
 * Writes the vault content as JSON, reusing the text of each accepted event that has not changed
 * since the last call. A call first aligns the kept texts with the log, then joins them with a
 * newly written queue and metadata. Kept texts are wiped before they are replaced or erased.
 */
#include "core/features/perso_vault/perso_content_text.h"

#include "core/cryptography/secret_bytes.h"

#include <nlohmann/json.hpp>

namespace lockwren {

PersoContentText::~PersoContentText()
{
    for (auto& [index, entry] : accepted_)
        wipe(entry.second.data(), entry.second.size());
}

std::string PersoContentText::write(const RawPersoVaultContent& content)
{
    // Members kept unread go after the events with the whole writer's rule for a key taken twice.
    if (!content.eventList.unreadable.empty()) return content.toJsonText();

    // Bring the kept texts in line with the log: one walk over both, in index order.
    auto kept = accepted_.begin();
    for (const auto& [index, event] : content.eventList.events) {
        // Kept indexes below the current one have left the log. With 1, 2, 4 kept and 1, 4, 5 in
        // the log, 2 is erased here, 4 is reused and 5 is added.
        while (kept != accepted_.end() && kept->first < index) {
            wipe(kept->second.second.data(), kept->second.second.size());
            kept = accepted_.erase(kept);
        }
        if (kept != accepted_.end() && kept->first == index) {
            if (!kept->second.first.isCopyOf(event)) {
                wipe(kept->second.second.data(), kept->second.second.size());
                kept->second = {event, event.toJsonSafe().dump()};
            }
        } else {
            kept = accepted_.emplace_hint(kept, index, std::pair{event, event.toJsonSafe().dump()});
        }
        ++kept;
    }
    while (kept != accepted_.end()) {
        wipe(kept->second.second.data(), kept->second.second.size());
        kept = accepted_.erase(kept);
    }

    std::string queue = "[";
    for (const auto& event : content.eventQueue) {
        if (queue.size() > 1) queue += ',';
        queue += event.toJsonSafe().dump();
    }
    queue += ']';
    const std::string metadata = content.metadata.toJson().dump();

    // An upper bound, so `out` never reallocates and leaves a partial copy behind. The 24 covers
    // two quotes, a colon, a comma and the 20 characters a 64-bit index can take.
    std::size_t size = 64 + queue.size() + metadata.size();
    for (const auto& [index, entry] : accepted_)
        size += entry.second.size() + 24;
    std::string out;
    out.reserve(size);
    out += R"({"eventList":{)";
    bool first = true;
    for (const auto& [index, entry] : accepted_) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += std::to_string(index);
        out += "\":";
        out += entry.second;
    }
    out += R"(},"eventQueue":)";
    out += queue;
    out += R"(,"metadata":)";
    out += metadata;
    out += '}';
    wipe(queue.data(), queue.size());
    return out;
}

} // namespace lockwren
