#pragma once

#include <string>
#include <vector>

#include "core/model/trusted_contact_dto.h"
#include "platform/state/provider_container.h"

// The open personal vault's trusted contacts as the contacts tab and the vault screen's badge read
// them.
namespace lockwren::app {

struct Contact {
    std::string id;
    std::string name;
    bool invitationPending = false;
    bool hasMyDataBackup = false;
    bool iHaveHisDataBackup = false;
    bool hasMyMasterPasswordBackup = false;
    bool iHaveHisMasterPasswordBackup = false;

    static Contact fromState(const TrustedContactDTO& contact);
    friend bool operator==(const Contact&, const Contact&) = default;
};

// The trusted contacts of the open personal vault, in the state's order; none while it is locked.
extern const state::Provider<std::vector<Contact>> contactListProvider;

// The contacts that may still be invited into the personal shared vault holding the element (its
// id the argument): none while the vault is locked; fails when no shared vault holds the element.
extern const state::ProviderFamily<state::Provider<std::vector<Contact>>, std::string>
    invitableContactListProvider;

// Whether the vault's recovery rests on no contact: nobody holds a backup of its data, or the vault
// has a master password and nobody holds a backup of it.
bool contactsNeedAttention(const std::vector<Contact>& contacts, bool hasPassword);

} // namespace lockwren::app
