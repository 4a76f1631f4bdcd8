#pragma once

// The filter of the credentials tab: by password strength, by kind of credential, and whether the
// credentials placed directly in the root folder are hidden.

#include "core/model/strength.h"

#include <optional>
#include <set>
#include <string>

namespace lockwren::app {

enum class CredentialTypeFilter { none, internetAccounts, secureCodes, connectorAccounts };

// "CredentialTypeFilter." followed by the value's name.
std::string toString(CredentialTypeFilter filter);

struct CredentialFilter {
    // Empty: no strength filter.
    std::set<Strength> passwordStrengthFilter;
    CredentialTypeFilter credentialTypeFilter = CredentialTypeFilter::none;
    bool hideRootElements = false;

    static CredentialFilter none() { return {}; }
    bool hasFilters() const
    {
        return !passwordStrengthFilter.empty() || credentialTypeFilter != CredentialTypeFilter::none ||
               hideRootElements;
    }

    // A field left without a value keeps its current value.
    struct Changes {
        std::optional<CredentialTypeFilter> credentialTypeFilter;
        std::optional<bool> hideRootElements;
        std::optional<std::set<Strength>> passwordStrengthFilter;
    };
    CredentialFilter copyWith(const Changes& changes) const;

    bool operator==(const CredentialFilter&) const = default;
};

} // namespace lockwren::app
