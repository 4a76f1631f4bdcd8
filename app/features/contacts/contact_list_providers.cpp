#include "app/features/contacts/contact_list_providers.h"

#include <algorithm>

#include "app/features/vault/current_vault.h"

namespace lockwren::app {

Contact Contact::fromState(const TrustedContactDTO& contact)
{
    return Contact{.id = contact.id(),
                   .name = contact.name(),
                   .invitationPending = contact.invitationPending(),
                   .hasMyDataBackup = contact.hasMyDataBackup(),
                   .iHaveHisDataBackup = contact.iHaveHisDataBackup(),
                   .hasMyMasterPasswordBackup = contact.hasMyMasterPasswordBackup(),
                   .iHaveHisMasterPasswordBackup = contact.iHaveHisMasterPasswordBackup()};
}

const state::Provider<std::vector<Contact>> contactListProvider{
    "contactListProvider", [](state::Ref& ref) {
        const PersoVaultState& vault = ref.watch(persoVaultProvider);
        std::vector<Contact> contacts;
        if (const auto unlocked = vault.unlockedState()) {
            contacts.reserve(unlocked->trustedContacts().size());
            for (const TrustedContactDTO& contact : unlocked->trustedContacts())
                contacts.push_back(Contact::fromState(contact));
        }
        return contacts;
    }};

bool contactsNeedAttention(const std::vector<Contact>& contacts, bool hasPassword)
{
    const bool dataBackedUp =
        std::any_of(contacts.begin(), contacts.end(), [](const Contact& c) { return c.hasMyDataBackup; });
    const bool passwordBackedUp = std::any_of(contacts.begin(), contacts.end(),
                                              [](const Contact& c) { return c.hasMyMasterPasswordBackup; });
    return !dataBackedUp || (hasPassword && !passwordBackedUp);
}

} // namespace lockwren::app
