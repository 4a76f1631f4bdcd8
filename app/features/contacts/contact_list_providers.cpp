#include "app/features/contacts/contact_list_providers.h"

#include "app/features/contacts/contact_rules.h"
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

const state::ProviderFamily<state::Provider<std::vector<Contact>>, std::string> invitableContactListProvider{
    [](const std::string& elementId) {
        return state::Provider<std::vector<Contact>>(
            "invitableContactListProvider", [elementId](state::Ref& ref) {
                const PersoVaultState& vault = ref.watch(persoVaultProvider);
                const auto unlocked = vault.unlockedState();
                if (!unlocked) return std::vector<Contact>();
                return invitableContacts(*unlocked, elementId);
            });
    }};

bool contactsNeedAttention(const std::vector<Contact>& contacts, bool hasPassword)
{
    const ContactDangers dangers = contactDangers(contacts, hasPassword);
    return dangers.noDataBackup || dangers.noMasterPasswordBackup;
}

} // namespace lockwren::app
