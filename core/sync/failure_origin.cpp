/*
 * Keeps a short process-wide list pairing failures with vault indexes; lookup matches the
 * exception object itself, not its type or message.
 */
#include "core/sync/failure_origin.h"

#include <deque>
#include <utility>

namespace lockwren {
namespace {

constexpr std::size_t kRememberedFailures = 16;

std::deque<std::pair<std::exception_ptr, int>>& origins()
{
    static std::deque<std::pair<std::exception_ptr, int>> remembered;
    return remembered;
}

} // namespace

void noteProVaultFailure(std::exception_ptr failure, int vaultIndex)
{
    if (!failure) return;
    auto& remembered = origins();
    remembered.emplace_back(std::move(failure), vaultIndex);
    // Noting a seventeenth failure drops the oldest, whose vault can then no longer be found.
    while (remembered.size() > kRememberedFailures)
        remembered.pop_front();
}

std::optional<int> proVaultOfFailure(std::exception_ptr failure)
{
    if (!failure) return std::nullopt;
    // Searched oldest first: a failure noted twice yields the index of its earlier remembered
    // entry.
    for (const auto& [known, index] : origins())
        if (known == failure) return index;
    return std::nullopt;
}

} // namespace lockwren
