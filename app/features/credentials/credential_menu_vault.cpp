/*
 * Carries out the menu operations on the open vault, once for a personal vault and once for a
 * professional one, by handing each to the core engine's methods. Each coroutine builds the
 * engine's task in a local, then awaits it, so an exception raised by that task passes on to
 * whoever awaits the coroutine. The parameters are taken by value because the coroutine's frame
 * must own them across a suspension. The personal side spreads its calls over separate move,
 * element and sharing objects, while the professional side reaches events and sharing through its
 * orchestrator.
 */
#include "app/features/credentials/credential_menu_vault.h"

#include "app/features/credentials/credential_kind_calls.h"
#include "core/features/perso_shared_vault/perso_move_methods.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/shared_vault_methods.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/model/element_id.h"

#include <stdexcept>

namespace lockwren::app {

namespace {

// The professional shared vault's server number of an element inside it.
std::int64_t proSharedVaultNumber(const std::string& id)
{
    // The whole text must be a number: "12" gives 12, but "12a" stops after 2 of its 3 characters
    // and is refused. Empty or out-of-range text makes stoll throw, and the catch leads to the
    // same invalid_argument, so callers have one error to expect.
    const std::string number = ElementIDX::parentSharedVaultID(id);
    try {
        std::size_t used = 0;
        const auto value = std::stoll(number, &used);
        if (used == number.size()) return value;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("Not an element of a shared vault");
}

} // namespace

// --- Personal vault ----------------------------------------------------------------------------------

bool PersoCredentialMenuVault::amIOwner(const std::string& id) const
{
    // The qualification is needed: a plain amIOwner would find this one-argument member first and
    // hide the free function.
    return lockwren::amIOwner(vault_, id);
}

QCoro::Task<void> PersoCredentialMenuVault::moveCredential(ElementRef credential, std::string folderId)
{
    // Temporaries made for the arguments end with this statement, before the await; the task stays
    // in the frame until the operation is over.
    auto move = moveByKind(moves_, std::move(credential), std::move(folderId), true, true,
                           GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> PersoCredentialMenuVault::deleteCredential(ElementRef credential)
{
    auto deletion = deleteByKind(elements_, std::move(credential), true, true, GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> PersoCredentialMenuVault::moveSharedVaultIntoFolder(std::string id, std::string folderId)
{
    auto move = moves_.moveSharedVaultIntoFolder(std::move(id), std::move(folderId), true,
                                                 GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> PersoCredentialMenuVault::shareCredential(ElementRef credential, std::string displayName)
{
    // Copied before the credential is moved from: the order in which call arguments are evaluated
    // is not fixed, so reading the parent inside the call could meet an emptied reference. The
    // same parent goes to the engine as the folder for the shared credential.
    const std::string parent = credential->parentID();
    auto sharing = shareByKind(moves_, std::move(credential), parent, std::move(displayName),
                               GuardedFailure::alsoRaised);
    co_await std::move(sharing);
}

QCoro::Task<void> PersoCredentialMenuVault::unshareCredential(ElementRef credential)
{
    // Read first for the same reason as in shareCredential.
    const std::string parent = credential->parentID();
    auto unsharing = unshareByKind(moves_, std::move(credential), parent, GuardedFailure::alsoRaised);
    co_await std::move(unsharing);
}

QCoro::Task<void> PersoCredentialMenuVault::leaveSharedVault(std::string id)
{
    // Leaving is done by removing the user's own recipient entry, so their index must be looked up
    // first, while id still holds its value.
    const std::int64_t me = sharedVaultMyRecipientIndex(vault_, id);
    auto leaving = shares_.removeRecipientFromSharedVault(std::move(id), me, GuardedFailure::alsoRaised);
    co_await std::move(leaving);
}

QCoro::Task<void> PersoCredentialMenuVault::deleteSharedVault(std::string id)
{
    // Acts for all recipients, unlike leaveSharedVault, which removes only the user.
    auto deletion = shares_.deleteSharedVaultForAllRecipients(std::move(id), GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> PersoCredentialMenuVault::createSharedFolder(std::string name, std::string displayName)
{
    // Takes its own raise mode, untilQueued, where the other operations pass
    // GuardedFailure::alsoRaised; a caller must not assume that failures are reported on the same
    // terms.
    auto creating = shares_.createSharedVault(std::move(name), std::move(displayName), true,
                                              SharedVaultCreationRaise::untilQueued);
    co_await std::move(creating);
}

QCoro::Task<void> PersoCredentialMenuVault::renameFolder(std::string id, std::string name)
{
    auto renaming = elements_.editFolderName(std::move(id), std::move(name), GuardedFailure::alsoRaised);
    co_await std::move(renaming);
}

QCoro::Task<void> PersoCredentialMenuVault::moveFolder(std::string id, std::string folderId)
{
    auto move = moves_.moveFolder(std::move(id), std::move(folderId), true, true, GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> PersoCredentialMenuVault::deleteFolder(std::string id)
{
    auto deletion = elements_.deleteFolder(std::move(id), true, true, GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> PersoCredentialMenuVault::shareFolder(std::string id, std::string name,
                                                        std::string parentId, std::string displayName)
{
    // The engine takes the display name before the parent id, the reverse of this method's
    // parameters. All four are strings, so a swap would still compile.
    auto sharing = moves_.makeFolderShared(std::move(id), std::move(name), std::move(displayName),
                                           std::move(parentId), GuardedFailure::alsoRaised);
    co_await std::move(sharing);
}

// --- Professional vault ------------------------------------------------------------------------------

bool ProCredentialMenuVault::amIOwner(const std::string& id) const
{
    return vault_.amIOwner(id);
}

QCoro::Task<void> ProCredentialMenuVault::moveCredential(ElementRef credential, std::string folderId)
{
    // Credential and folder changes of a professional vault go through events(); leaving or
    // deleting a shared vault goes through sharing().
    auto move = moveByKind(vault_.events(), std::move(credential), std::move(folderId), true, true,
                           GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> ProCredentialMenuVault::deleteCredential(ElementRef credential)
{
    auto deletion =
        deleteByKind(vault_.events(), std::move(credential), true, true, GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> ProCredentialMenuVault::moveSharedVaultIntoFolder(std::string id, std::string folderId)
{
    auto move = vault_.events().moveSharedVaultIntoFolder(std::move(id), std::move(folderId), true,
                                                          GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> ProCredentialMenuVault::shareCredential(ElementRef credential, std::string)
{
    // The display name is left unnamed because the professional sharing call takes none. The
    // parent is again read before the credential is moved from.
    const std::string parent = credential->parentID();
    auto sharing = shareByKind(vault_.events(), std::move(credential), parent, GuardedFailure::alsoRaised);
    co_await std::move(sharing);
}

QCoro::Task<void> ProCredentialMenuVault::unshareCredential(ElementRef credential)
{
    const std::string parent = credential->parentID();
    auto unsharing =
        unshareByKind(vault_.events(), std::move(credential), parent, GuardedFailure::alsoRaised);
    co_await std::move(unsharing);
}

QCoro::Task<void> ProCredentialMenuVault::leaveSharedVault(std::string id)
{
    // The sharing methods want the server's number, not the element id. An id that yields none
    // throws before the engine is called, and since this is a coroutine the exception reaches the
    // caller when it awaits the task.
    auto leaving =
        vault_.sharing().leaveSharedVault(proSharedVaultNumber(id), std::nullopt, GuardedFailure::alsoRaised);
    co_await std::move(leaving);
}

QCoro::Task<void> ProCredentialMenuVault::deleteSharedVault(std::string id)
{
    // Converts the id as leaveSharedVault does, with the same exception for an id outside a shared
    // vault.
    auto deletion =
        vault_.sharing().deleteSharedVault(proSharedVaultNumber(id), true, GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> ProCredentialMenuVault::renameFolder(std::string id, std::string name)
{
    // This editFolderName takes a flag before the failure mode that the personal one does not
    // have, so the two calls are not interchangeable.
    auto renaming =
        vault_.events().editFolderName(std::move(id), std::move(name), true, GuardedFailure::alsoRaised);
    co_await std::move(renaming);
}

QCoro::Task<void> ProCredentialMenuVault::moveFolder(std::string id, std::string folderId)
{
    auto move = vault_.events().moveFolder(std::move(id), std::move(folderId), true, true,
                                           GuardedFailure::alsoRaised);
    co_await std::move(move);
}

QCoro::Task<void> ProCredentialMenuVault::deleteFolder(std::string id)
{
    auto deletion = vault_.events().deleteFolder(std::move(id), true, true, GuardedFailure::alsoRaised);
    co_await std::move(deletion);
}

QCoro::Task<void> ProCredentialMenuVault::shareFolder(std::string id, std::string name, std::string parentId,
                                                      std::string)
{
    // Here the parent id directly follows the name, as no display name is passed; the personal
    // call has the display name in that place.
    auto sharing = vault_.events().makeFolderShared(std::move(id), std::move(name), std::move(parentId),
                                                    GuardedFailure::alsoRaised);
    co_await std::move(sharing);
}

} // namespace lockwren::app
