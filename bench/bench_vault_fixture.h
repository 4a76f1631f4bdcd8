#pragma once

// The personal vault of 10,000 elements that the unlock and replay benchmarks measure.

#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <string>
#include <vector>

namespace lockwren::bench {

inline constexpr int kVaultElements = 10'000;

inline DateTime fixtureDate()
{
    return DateTime::fromCivil(2024, 3, 5, 14, 7, 9);
}

// The id of the n-th element: `prefix` then n ("9_" gives "9_0", "9_1", ...).
inline std::string fixtureElementId(const std::string& prefix, int n)
{
    return prefix + std::to_string(n);
}

// The creation events of the vault, in order: 500 folders at the root, 500 secure codes and
// 9,000 internet accounts spread over the folders.
inline std::vector<LockWrenEvent> tenThousandElementEvents(const std::string& idPrefix)
{
    const auto id = [&idPrefix](int n) { return fixtureElementId(idPrefix, n); };
    std::vector<LockWrenEvent> events;
    events.reserve(kVaultElements);
    for (int i = 0; i < 500; ++i)
        events.push_back(
            FolderCreationEvent({.elId = id(i), .name = "Folder " + std::to_string(i), .parentID = "0_0"}));
    for (int i = 500; i < 1000; ++i)
        events.push_back(SecureCodeCreationEvent({.elId = id(i),
                                                  .name = "Code " + std::to_string(i),
                                                  .code = "1234",
                                                  .parentID = id(i % 500),
                                                  .note = {}}));
    for (int i = 1000; i < kVaultElements; ++i)
        events.push_back(
            InternetAccountCreationEvent({.elId = id(i),
                                          .name = "Account " + std::to_string(i),
                                          .urls = {"https://site" + std::to_string(i) + ".example"},
                                          .login = "user" + std::to_string(i) + "@mail.example",
                                          .pwd = "pw-" + std::to_string(i * 7919) + "-Xq!",
                                          .note = "note",
                                          .totp = {},
                                          .parentID = id(i % 500),
                                          .date = fixtureDate()}));
    return events;
}

} // namespace lockwren::bench
