#include "core/features/pro_vault/pro_vault_orchestrator.h"

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/model/element_id.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace lockwren {

ProVaultOrchestrator::ProVaultOrchestrator(ProVaultPublicDescription description,
                                           ProVaultOrchestratorDependencies dependencies)
    : Observable<ProVaultState>(ProVaultState::locked()), description_(std::move(description)),
      proApi_(std::move(dependencies.proApi)), offlineCache_(std::move(dependencies.offlineCache)),
      passwordBackupKeys_(std::move(dependencies.passwordBackupKeys)),
      deviceAuthenticationKeys_(std::move(dependencies.deviceAuthenticationKeys)),
      refreshBrowserExtensions_(std::move(dependencies.refreshBrowserExtensions)),
      biometry_(std::move(dependencies.biometry)), isOnline_(std::move(dependencies.isOnline)),
      partnerAccountDeletion_(std::move(dependencies.partnerAccountDeletion))
{
    if (!proApi_ || !offlineCache_ || !passwordBackupKeys_)
        throw std::invalid_argument(
            "a professional vault needs its server client, offline cache and key pairs");
    if (!partnerAccountDeletion_) partnerAccountDeletion_ = &PartnerConnectorApi::deleteAccountAndData;
    sharing_ = std::make_unique<ProSharedVaultMethods>(*this);
    events_ = std::make_unique<ProVaultEventsMethods>(*this, *sharing_);
    addObserver([this](const ProVaultState& state) { onAccountListUpdate(state); });
}

ProVaultOrchestrator::~ProVaultOrchestrator() = default;

void ProVaultOrchestrator::refreshBrowserExtensions() const
{
    if (refreshBrowserExtensions_) refreshBrowserExtensions_();
}

void ProVaultOrchestrator::requireUnlocked() const
{
    if (value().isLocked() || !document_) throw VaultLockedException(ExceptionError::stack());
}

bool ProVaultOrchestrator::allowedOffline() const
{
    if (!allowedOffline_) throw std::logic_error("allowedOffline is read before the vault was loaded");
    return *allowedOffline_;
}

std::shared_ptr<ProSharedVaultOrchestrator> ProVaultOrchestrator::sharedVault(std::int64_t id) const
{
    const auto it = std::find_if(sharedVaults_.begin(), sharedVaults_.end(),
                                 [id](const auto& entry) { return entry.first == id; });
    return it == sharedVaults_.end() ? nullptr : it->second;
}

void ProVaultOrchestrator::registerSharedVault(std::int64_t id,
                                               std::shared_ptr<ProSharedVaultOrchestrator> vault)
{
    // The vault data asked for once the server made the shared vault may have been taken in before
    // its creation's answer: the one it brought (its key sealed alike) is the same and stays.
    if (const auto known = sharedVault(id)) {
        if (known->encryptedKey() != vault->encryptedKey())
            throw std::logic_error("a shared vault is registered twice");
    } else {
        sharedVaults_.emplace_back(id, std::move(vault));
    }
    ++sharedVaultMembership_;
}

void ProVaultOrchestrator::dropSharedVault(std::int64_t id)
{
    std::erase_if(sharedVaults_, [id](const auto& entry) { return entry.first == id; });
    heldSharedPending_.erase(id);
    ++sharedVaultMembership_;
}

QCoro::Task<void> ProVaultOrchestrator::cacheSharedVault(std::int64_t id)
{
    const auto self = shared_from_this();
    const auto vault = sharedVault(id);
    // Before the first load nothing says whether offline use is allowed: the cache is left alone.
    if (!vault || !allowedOffline_) co_return;
    auto caching = offlineCache_->updateProSharedVaultOfflineCache(
        allowedOffline_.value_or(false), vault->getCachableSharedVaultData(), vaultIndex());
    co_await std::move(caching);
}

QCoro::Task<void> ProVaultOrchestrator::uncacheSharedVault(std::int64_t id)
{
    const auto self = shared_from_this();
    if (!allowedOffline_) co_return;
    auto removing =
        offlineCache_->removeProSharedVaultOfflineCache(allowedOffline_.value_or(false), id, vaultIndex());
    co_await std::move(removing);
}

std::vector<ProSharedVaultState> ProVaultOrchestrator::sharedVaultStates(bool withPendingEvents) const
{
    std::vector<ProSharedVaultState> shared;
    shared.reserve(sharedVaults_.size());
    for (const auto& [id, vault] : sharedVaults_) {
        if (!withPendingEvents || vault->pendingEvents().empty()) {
            shared.push_back(ProSharedVaultState::fromRawContent(id, vault->content(), vault->name()));
            continue;
        }
        RawProSharedVaultContent content = vault->content();
        for (const LockWrenEvent& event : vault->pendingEvents().events())
            content.applyEvent(event);
        shared.push_back(ProSharedVaultState::fromRawContent(id, content, vault->name()));
    }
    return shared;
}

void ProVaultOrchestrator::rebuildFullState()
{
    if (!document_) return;
    publish(ProVaultState::unlocked(ProVaultStateUnlocked::rebuild(*document_, sharedVaultStates(false))));
    refreshBrowserExtensions();
}

ProVaultState ProVaultOrchestrator::stateWithPendingEvents() const
{
    requireUnlocked();
    ++statesWithPendingEventsBuilt_;
    // Applied to copies: the documents take them at their next synchronisation.
    RawProVaultContent document = *document_;
    for (const LockWrenEvent& event : pending_.events())
        document.applyEvent(event);
    return ProVaultState::unlocked(ProVaultStateUnlocked::rebuild(document, sharedVaultStates(true)));
}

void ProVaultOrchestrator::onAccountListUpdate(const ProVaultState& state)
{
    const ProVaultStateUnlocked* unlocked = state.asUnlocked();
    if (!unlocked) return;
    passwordOccurrences_.clear();
    for (const InternetAccountState& account : unlocked->internetAccounts)
        if (!account.password().empty()) ++passwordOccurrences_[account.password()];
}

void ProVaultOrchestrator::prepareNextUpload()
{
    if (!document_ || v5CompatMode_ || runningSyncs_.isClosing()) return;
    nextEncryption_.prepare(proApi_);
}

void ProVaultOrchestrator::holdMasterPassword(std::string password)
{
    // Copied into guarded memory and wiped here: a moved short text would keep its bytes.
    proApi_->setMasterPassword(SecretBytes::copyOf(std::string_view(password)));
    wipe(password.data(), password.size());
    nextEncryption_.discard();
    prepareNextUpload();
}

RunningSyncs::Ticket ProVaultOrchestrator::beginSynchronisation()
{
    auto ticket = runningSyncs_.tryBegin();
    if (!ticket) throw VaultLockedException(ExceptionError::stack());
    return *ticket;
}

QCoro::Task<void> ProVaultOrchestrator::lock()
{
    const auto self = shared_from_this();
    // No load or synchronisation starts from here on; the running ones end (an upload already sent
    // takes over its answer) before the documents go.
    auto closing = co_await runningSyncs_.closeAndWait();
    // The next upload's key goes with the rest; a derivation under way is dropped, not awaited.
    nextEncryption_.discard();
    // Everything decrypted goes before the server is asked anything: a server that does not answer
    // must not keep the vault open. Pending events stay for the next unlock.
    ++generation_;
    for (auto& [id, vault] : sharedVaults_) {
        if (vault->pendingEvents().empty()) continue;
        auto& held = heldSharedPending_[id];
        held.second = std::max(held.second, vault->content().lastElementID());
        held.first = vault->takePendingEvents();
    }
    sharedVaults_.clear();
    if (document_) wipedDocumentCounter_ = std::max(wipedDocumentCounter_, document_->lastElementIndex());
    document_.reset();
    passwordOccurrences_.clear();
    publish(ProVaultState::locked());
    refreshBrowserExtensions();
    // A vault opened in compatibility mode never had a session of this client to end.
    if (v5CompatMode_) co_return;
    co_await proApi_->disconnect();
}

QCoro::Task<void> ProVaultOrchestrator::handOverKeptEvents(std::shared_ptr<ProVaultOrchestrator> successor)
{
    const auto self = shared_from_this();
    if (!value().isLocked() || runningSyncs_.running() > 0 || runningSyncs_.isClosing()) {
        auto locking = lock();
        co_await std::move(locking);
    }
    successor->pending_ = std::exchange(pending_, PendingEventQueue());
    successor->heldSharedPending_ = std::exchange(heldSharedPending_, {});
    successor->wipedDocumentCounter_ = std::max(successor->wipedDocumentCounter_, wipedDocumentCounter_);
}

void ProVaultOrchestrator::openInCompatMode(RawProVaultContent document)
{
    v5CompatMode_ = true;
    allowedOffline_ = false;
    allowedToExport_ = true;
    takeOverDocument(std::move(document), {});
    rebuildFullState();
}

QCoro::Task<void> ProVaultOrchestrator::setupVirginData(DeviceChallenge deviceChallenge, std::string password)
{
    const auto self = shared_from_this();
    holdMasterPassword(std::move(password));
    Base64KeyPair sharingKeyPair = LockWrenCryptographyV2::generateEncryptionKeyPair();
    const auto backupKeyPair = co_await passwordBackupKeys_->get(vaultIndex());
    if (!backupKeyPair) throw std::runtime_error("no password backup key pair for this vault");
    RawProVaultContent document = RawProVaultContent::empty(
        description_.deviceId(), backupKeyPair->publicKey(), std::move(sharingKeyPair));
    auto encrypting = proApi_->encryptWithMasterPassword(document.toJsonText(), true);
    const std::string ciphertext = co_await std::move(encrypting);
    if (!deviceAuthenticationKeys_)
        throw std::runtime_error("no device authentication key pair for this vault");
    const auto signingKeyPair = co_await deviceAuthenticationKeys_->get(vaultIndex());
    if (!signingKeyPair) throw std::runtime_error("no device authentication key pair for this vault");
    const std::string signature = LockWrenCryptographyV2::signWithPrivateKey(deviceChallenge.deviceChallenge,
                                                                             signingKeyPair->privateKey());
    const std::string sharingPublicKey = document.sharingKeyPair().publicKey();
    auto adding = proApi_->addProVaultData(signature, ciphertext, sharingPublicKey);
    const auto [token, allowedOffline] = co_await std::move(adding);
    lastUpdatedAt_ = token;
    allowedOffline_ = allowedOffline;
    takeOverDocument(std::move(document), {});
    rebuildFullState();
    prepareNextUpload();
    co_await registerPasswordBackups();
}

std::int64_t ProVaultOrchestrator::handedOutCounter() const
{
    return std::max(wipedDocumentCounter_, document_ ? document_->lastElementIndex() : std::int64_t{0});
}

void ProVaultOrchestrator::takeOverDocument(RawProVaultContent document, SharedVaultMap sharedVaults)
{
    const std::int64_t earlierCounter = handedOutCounter();
    if (!pending_.empty()) {
        // The queued events were made against the document being replaced: rewritten once for
        // this one, their creations taking ids after its counter.
        const auto [table, last] = renumberCreations(pending_.events(), document.lastElementIndex(), {});
        document.setLastElementIndex(std::max(last, earlierCounter));
        pending_.translateIds(throughTable(table));
        for (const LockWrenEvent& event : pending_.events())
            document.applyEvent(event);
    }
    // Shared vaults replaced here hand their pending events to the new ones.
    for (auto& [id, vault] : sharedVaults_) {
        if (vault->pendingEvents().empty()) continue;
        auto& held = heldSharedPending_[id];
        held.second = std::max(held.second, vault->content().lastElementID());
        held.first = vault->takePendingEvents();
    }
    for (auto& [id, vault] : sharedVaults) {
        const auto held = heldSharedPending_.find(id);
        if (held == heldSharedPending_.end()) continue;
        vault->adoptPendingEvents(std::move(held->second.first), held->second.second);
        heldSharedPending_.erase(held);
    }
    document_ = std::move(document);
    sharedVaults_ = std::move(sharedVaults);
    ++generation_;
}

std::int64_t ProVaultOrchestrator::getPasswordOccurencesCount(const std::string& password) const
{
    const auto it = passwordOccurrences_.find(password);
    return it == passwordOccurrences_.end() ? 0 : it->second;
}

QCoro::Task<VaultStats> ProVaultOrchestrator::stats()
{
    requireUnlocked();
    const auto self = shared_from_this();
    auto guard = co_await syncMutex_.lock();
    requireUnlocked();
    co_await ratingCache_.fillOnWorker(document_->internetAccountList());
    requireUnlocked();
    co_return computeVaultStats(document_->internetAccountList(),
                                static_cast<std::int64_t>(document_->secureCodeList().size()),
                                passwordOccurrences_, ratingCache_);
}

bool ProVaultOrchestrator::amIOwner(const std::string& elementId) const
{
    if (!ElementIDX::isShared(elementId)) return true;
    const auto vault = sharedVault(std::stoll(ElementIDX::parentSharedVaultID(elementId)));
    return vault && vault->isManager();
}

const std::string& ProVaultOrchestrator::getSharedVaultName(const std::string& elementId) const
{
    const auto vault = sharedVault(std::stoll(ElementIDX::parentSharedVaultID(elementId)));
    if (!vault) throw std::invalid_argument("the element's shared vault is not loaded");
    return vault->name();
}

std::vector<PasswordHistoryEntry>
ProVaultOrchestrator::getPasswordEditionHistory(const std::string& elementId) const
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const std::vector<PasswordHistoryEntry>* history = &document_->passwordHistory();
    std::string id = elementId;
    if (ElementIDX::isShared(elementId)) {
        const auto vault = sharedVault(std::stoll(ElementIDX::parentSharedVaultID(elementId)));
        if (!vault) throw std::invalid_argument("the element's shared vault is not loaded");
        history = &vault->content().passwordHistory();
        id = ElementIDX::elementIDInSharedVault(elementId);
    }
    std::vector<PasswordHistoryEntry> entries;
    for (const PasswordHistoryEntry& entry : *history)
        if (entry.elementID() == id && !entry.password().empty()) entries.push_back(entry);
    return entries;
}

bool ProVaultOrchestrator::checkPassword(const std::string& password) const
{
    return proApi_->masterPasswordEquals(password);
}

QCoro::Task<std::vector<ProAuthorizedDevice>> ProVaultOrchestrator::getAuthorizedDevices()
{
    const auto self = shared_from_this();
    auto devices = co_await proApi_->getAuthorizedDevices();
    co_return devices;
}

QCoro::Task<void> ProVaultOrchestrator::renameDevice(std::string deviceId, std::string newName)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    co_await proApi_->renameDevice(std::move(deviceId), std::move(newName));
}

QCoro::Task<void> ProVaultOrchestrator::revokeDeviceAuthenticated(std::string deviceId)
{
    const auto self = shared_from_this();
    co_await proApi_->revokeAnyDeviceWhithFullAuthentication(std::move(deviceId));
}

QCoro::Task<void> ProVaultOrchestrator::checkDevice(std::string validationCode)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    co_await proApi_->checkDevice(std::move(validationCode));
}

QCoro::Task<std::vector<ProSharedVaultRecipientWithEmail>>
ProVaultOrchestrator::getRecipientsForSharedVaults(std::int64_t sharedVaultId)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    auto recipients = co_await proApi_->getRecipientsForSharedVaults(sharedVaultId);
    co_return recipients;
}

QCoro::Task<void> ProVaultOrchestrator::removeRecipientFromSharedVault(std::int64_t recipientId,
                                                                       std::int64_t sharedVaultId)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    co_await proApi_->removeRecipientFromSharedVault(recipientId, sharedVaultId);
}

QCoro::Task<std::vector<std::string>>
ProVaultOrchestrator::getMatchingEmailAddressesForSharing(std::string search)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    auto emails = co_await proApi_->getMatchingEmailAddressesForSharing(std::move(search));
    co_return emails;
}

QCoro::Task<std::vector<WebsiteConfig>> ProVaultOrchestrator::getUrlList()
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    auto urls = co_await proApi_->getUrlList();
    co_return urls;
}

QCoro::Task<void> ProVaultOrchestrator::registerPasswordBackups()
{
    requireUnlocked();
    std::vector<ProPasswordBackup> backups;
    for (const DevicePasswordBackupPublicKey& key : document_->devicePasswordBackupPublicKeyList())
        backups.push_back({proApi_->sealMasterPasswordFor(key.publicKey), key.deviceId});
    const auto self = shared_from_this();
    bool failed = false;
    std::exception_ptr cause;
    try {
        co_await proApi_->backupPassword(std::move(backups));
    } catch (...) {
        failed = true;
        cause = std::current_exception();
    }
    if (failed) throw PasswordBackupFailedException(cause);
}

QCoro::Task<void> ProVaultOrchestrator::registerPasswordBackupForCurrentDevice()
{
    requireUnlocked();
    const auto self = shared_from_this();
    Base64KeyPair keyPair = LockWrenCryptographyV2::generateEncryptionKeyPair();
    std::vector<DevicePasswordBackupPublicKey> keys;
    for (const DevicePasswordBackupPublicKey& key : document_->devicePasswordBackupPublicKeyList())
        if (key.deviceId != description_.deviceId()) keys.push_back(key);
    keys.push_back({description_.deviceId(), keyPair.publicKey()});
    document_->setDevicePasswordBackupPublicKeyList(std::move(keys));
    // A step of the load, under the ticket it holds.
    co_await proVaultSynchroUnderTicket(false);
    const std::string publicKey = keyPair.publicKey();
    std::vector<ProPasswordBackup> backups{
        {proApi_->sealMasterPasswordFor(publicKey), description_.deviceId()}};
    co_await proApi_->backupPassword(std::move(backups));
    // Kept only once its backup was accepted: until then the stored pair differs from the document's
    // entry, so the next load registers again.
    co_await passwordBackupKeys_->set(vaultIndex(), std::move(keyPair));
}

QCoro::Task<bool> ProVaultOrchestrator::hasMismatchedPublicPasswordBackupKey()
{
    requireUnlocked();
    const auto self = shared_from_this();
    std::optional<std::string> documentKey;
    for (const DevicePasswordBackupPublicKey& key : document_->devicePasswordBackupPublicKeyList()) {
        if (key.deviceId != description_.deviceId()) continue;
        documentKey = key.publicKey;
        break;
    }
    const auto stored = co_await passwordBackupKeys_->get(vaultIndex());
    co_return !documentKey || !stored || stored->publicKey() != *documentKey;
}

} // namespace lockwren
