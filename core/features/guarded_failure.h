#pragma once

namespace lockwren {

// Whether the failure of a guarded operation, once the synchronisation state shows it, also
// reaches its caller: for callers that report the outcome themselves (a screen's toast).
enum class GuardedFailure { publishedOnly, alsoRaised };

} // namespace lockwren
