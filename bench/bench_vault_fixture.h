#pragma once

// The personal vaults that the unlock and replay benchmarks measure: 10,000 elements, and 1,000
// and 50,000 where a figure is asked at several sizes.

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

// The folders of a vault of `elements` elements: one in twenty.
inline int fixtureFolderCount(int elements)
{
    return elements / 20;
}

// The creation events of a vault of `elements` elements, in order: a twentieth of them folders at
// the root, as many secure codes, then internet accounts spread over the folders (10,000 elements:
// 500 folders, 500 codes and 9,000 accounts).
inline std::vector<LockWrenEvent> vaultElementEvents(const std::string& idPrefix,
                                                     int elements = kVaultElements)
{
    const auto id = [&idPrefix](int n) { return fixtureElementId(idPrefix, n); };
    const int folders = fixtureFolderCount(elements);
    std::vector<LockWrenEvent> events;
    events.reserve(static_cast<std::size_t>(elements));
    for (int i = 0; i < folders; ++i)
        events.push_back(
            FolderCreationEvent({.elId = id(i), .name = "Folder " + std::to_string(i), .parentID = "0_0"}));
    for (int i = folders; i < 2 * folders; ++i)
        events.push_back(SecureCodeCreationEvent({.elId = id(i),
                                                  .name = "Code " + std::to_string(i),
                                                  .code = "1234",
                                                  .parentID = id(i % folders),
                                                  .note = {}}));
    for (int i = 2 * folders; i < elements; ++i)
        events.push_back(
            InternetAccountCreationEvent({.elId = id(i),
                                          .name = "Account " + std::to_string(i),
                                          .urls = {"https://site" + std::to_string(i) + ".example"},
                                          .login = "user" + std::to_string(i) + "@mail.example",
                                          .pwd = "pw-" + std::to_string(i * 7919) + "-Xq!",
                                          .note = "note",
                                          .totp = {},
                                          .parentID = id(i % folders),
                                          .date = fixtureDate()}));
    return events;
}

} // namespace lockwren::bench
