#pragma once

namespace lockwren {

// Whether the failure of a guarded operation, once the synchronisation state shows it, also
// reaches its caller: for callers that report each operation's failure themselves.
enum class GuardedFailure { publishedOnly, alsoRaised };

} // namespace lockwren
