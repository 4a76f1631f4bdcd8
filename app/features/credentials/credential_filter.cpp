/*
 * Names the credential types as text and derives a changed filter from an existing one without
 * altering the original.
 */
#include "app/features/credentials/credential_filter.h"

namespace lockwren::app {

std::string toString(CredentialTypeFilter filter)
{
    switch (filter) {
    case CredentialTypeFilter::none:
        return "CredentialTypeFilter.none";
    case CredentialTypeFilter::internetAccounts:
        return "CredentialTypeFilter.internetAccounts";
    case CredentialTypeFilter::secureCodes:
        return "CredentialTypeFilter.secureCodes";
    case CredentialTypeFilter::connectorAccounts:
        return "CredentialTypeFilter.connectorAccounts";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

CredentialFilter CredentialFilter::copyWith(const Changes& changes) const
{
    CredentialFilter next = *this;
    if (changes.credentialTypeFilter) next.credentialTypeFilter = *changes.credentialTypeFilter;
    if (changes.hideRootElements) next.hideRootElements = *changes.hideRootElements;
    // An empty set is a value too: it clears the strength filter, whereas an absent one keeps it.
    if (changes.passwordStrengthFilter) next.passwordStrengthFilter = *changes.passwordStrengthFilter;
    return next;
}

} // namespace lockwren::app
