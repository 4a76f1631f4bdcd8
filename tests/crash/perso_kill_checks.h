#pragma once

// What the process-kill run of the personal vault shares between its driver and its device
// program: the seeded kill schedule, the journal of acknowledged edits, and the checks of the end.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {

// One kill of the schedule: device `device` (1 or 2) gets SIGKILL `delayMs` after its start, or
// after it reported its vault open.
struct ScheduledKill {
    int device = 1;
    bool afterOpen = false;
    int delayMs = 0;

    bool operator==(const ScheduledKill&) const = default;
};

// `count` kills drawn from `seed` (the same seed gives the same schedule), alternating between
// the two devices, each 0 to `maxDelayMs` after its start or after the vault opened.
std::vector<ScheduledKill> killSchedule(std::uint64_t seed, int count, int maxDelayMs = 3000);

// An edit the device saw reach the server: element `id` written with the values of edit number
// `seq` (increasing over the device's runs), `hash` a digest of the values.
struct AcknowledgedEdit {
    std::string id;
    std::int64_t seq = 0;
    std::string hash;
};

// The element's values as a device writes them, and their digest.
std::string killEditName(int device, std::int64_t seq);
std::string killEditHash(std::string_view name, std::string_view code);
// "<seq>" of a name written by killEditName for `device`, or nothing.
std::optional<std::int64_t> killEditSeq(int device, std::string_view name);

std::string journalLine(const AcknowledgedEdit& edit);
// The journal's complete lines (a line cut by a kill is ignored).
std::vector<AcknowledgedEdit> readJournal(std::string_view text);

// A secure code as it stands in a device's final state.
struct FinalCode {
    std::string name;
    std::string code;
};

// The faults of the end state against the journal of device `device`: an acknowledged element
// missing, or holding values older than (or different from) its last acknowledged edit.
std::vector<std::string> lostAcknowledgedEdits(int device, const std::vector<AcknowledgedEdit>& journal,
                                               const std::map<std::string, FinalCode>& codes);

// Element ids that more than one creation event of the log names.
std::vector<std::string> idsCreatedTwice(const std::vector<std::string>& creationIds);

} // namespace lockwren::testing
