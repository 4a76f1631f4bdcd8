#include "tests/crash/perso_kill_checks.h"

#include <sodium.h>

#include <charconv>
#include <random>
#include <set>
#include <sstream>

namespace lockwren::testing {

std::vector<ScheduledKill> killSchedule(std::uint64_t seed, int count, int maxDelayMs)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> delay(0, maxDelayMs);
    std::bernoulli_distribution afterOpen(0.5);
    std::vector<ScheduledKill> kills;
    for (int i = 0; i < count; ++i) {
        ScheduledKill kill{.device = 1 + i % 2};
        kill.afterOpen = afterOpen(random);
        kill.delayMs = delay(random);
        kills.push_back(kill);
    }
    return kills;
}

std::string killEditName(int device, std::int64_t seq)
{
    return "d" + std::to_string(device) + "-" + std::to_string(seq);
}

std::string killEditHash(std::string_view name, std::string_view code)
{
    const std::string values = std::string(name) + '\n' + std::string(code);
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(values.data()),
                       values.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::optional<std::int64_t> killEditSeq(int device, std::string_view name)
{
    const std::string prefix = "d" + std::to_string(device) + "-";
    if (!name.starts_with(prefix)) return std::nullopt;
    std::int64_t seq = 0;
    const auto digits = name.substr(prefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return seq;
}

std::string journalLine(const AcknowledgedEdit& edit)
{
    return edit.id + ' ' + std::to_string(edit.seq) + ' ' + edit.hash + '\n';
}

std::vector<AcknowledgedEdit> readJournal(std::string_view text)
{
    std::vector<AcknowledgedEdit> edits;
    while (true) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) break;
        std::istringstream line{std::string(text.substr(0, end))};
        text.remove_prefix(end + 1);
        AcknowledgedEdit edit;
        if (line >> edit.id >> edit.seq >> edit.hash) edits.push_back(edit);
    }
    return edits;
}

std::vector<std::string> lostAcknowledgedEdits(int device, const std::vector<AcknowledgedEdit>& journal,
                                               const std::map<std::string, FinalCode>& codes)
{
    std::map<std::string, AcknowledgedEdit> last;
    for (const auto& edit : journal)
        if (const auto it = last.find(edit.id); it == last.end() || it->second.seq < edit.seq)
            last[edit.id] = edit;
    std::vector<std::string> faults;
    for (const auto& [id, edit] : last) {
        const auto code = codes.find(id);
        if (code == codes.end()) {
            faults.push_back(id + " acknowledged at edit " + std::to_string(edit.seq) + " is missing");
            continue;
        }
        const auto seq = killEditSeq(device, code->second.name);
        const bool same = seq == edit.seq && killEditHash(code->second.name, code->second.code) == edit.hash;
        if (!same && (!seq || *seq <= edit.seq))
            faults.push_back(id + " acknowledged at edit " + std::to_string(edit.seq) + " holds \"" +
                             code->second.name + "\"");
    }
    return faults;
}

std::vector<std::string> idsCreatedTwice(const std::vector<std::string>& creationIds)
{
    std::set<std::string> seen;
    std::set<std::string> twice;
    for (const auto& id : creationIds)
        if (!seen.insert(id).second) twice.insert(id);
    return {twice.begin(), twice.end()};
}

} // namespace lockwren::testing
