/*
 * Ties the browser-extension channel to the core's vaults, the clipboard and the authorised
 * browsers. `makeChannel` builds one set of services that the channel's two callbacks share: one
 * answers a request, the other reacts to a refresh by dropping the kept list and warming up the
 * next. The vault access and each personal vault's operations are made only when first needed. The
 * static functions used by the screens find the channel through the service locator at each call,
 * so it must be registered there before a setup code or a revocation is asked for.
 */
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"

#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/strength_warm_up.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "platform/runtime/service_locator.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

#include <map>
#include <stdexcept>

namespace lockwren {

namespace {

// Not owned: the clipboard must stay alive while it is set here. While null, every copy fails.
SystemClipboard* gClipboard = nullptr;

// The element operations of each personal vault, made at their first use by a request and made
// again when the vault's orchestrator changed (a vault deleted and another made at that index).
class PersoOperationsCache {
public:
    explicit PersoOperationsCache(LockWrenCore& core) : core_(core) {}

    PersoElementAccess operationsFor(std::int64_t index)
    {
        PersoVaultOrchestrator* vault = nullptr;
        try {
            vault = &core_.personalVault(static_cast<int>(index));
        } catch (const std::exception&) {
            // An unknown vault becomes an empty access, which the vault layer turns into its own
            // error when an edit is tried.
            return {};
        }
        auto& entry = entries_[index];
        // A new entry has a null `vault`, so it always differs and gets built. For index 3, the
        // first call builds the operations and the second returns the same ones, until another
        // orchestrator is found at 3.
        if (entry.vault != vault) {
            // Without an API the entry keeps its old `vault`, so the mismatch remains and the next
            // call tries again.
            auto api = ServiceLocator::global().find<LockWrenApi>();
            if (!api) return {};
            // The old operations go first, while the API they were given is still held by
            // `entry.api`.
            entry.operations.reset();
            // The vault's own synchronisation runs its contacts and shared vaults as well.
            const PersoSharedVaultEnvironment sharedVaults{.api = api.get(),
                                                           .files = &core_.persistence().persoSharedVaults};
            entry.operations =
                std::make_unique<PersoVaultOperations>(*vault, sharedVaults, PartnerAccountDeletion{});
            // Recorded only once the operations exist: if building them throws, the next request
            // for this vault builds again.
            entry.vault = vault;
            entry.api = std::move(api);
        }
        // These pointers lead into the cached operations and hold until the entry is rebuilt or
        // the cache is destroyed; adding other indexes does not move them.
        return {&entry.operations->elements, &entry.operations->sync};
    }

private:
    struct Entry {
        PersoVaultOrchestrator* vault = nullptr;
        // Declared before `operations` so that it is destroyed after them: they work with a raw
        // pointer to this API.
        std::shared_ptr<LockWrenApi> api;
        std::unique_ptr<PersoVaultOperations> operations;
    };
    LockWrenCore& core_;
    std::map<std::int64_t, Entry> entries_;
};

QCoro::Task<void> copyToClipboard(std::string text)
{
    if (!gClipboard) throw std::runtime_error("No clipboard");
    // Lives in the coroutine's frame, so it is still there while the copy is awaited.
    LockWrenCoreSecureClipboard clipboard(*gClipboard);
    auto copy = clipboard.setClipboard(std::move(text), true, true);
    co_await std::move(copy);
}

struct ChannelServices {
    LockWrenCore* core = nullptr;
    std::unique_ptr<BrowserExtensionVaults> vaults;
    std::shared_ptr<PersoOperationsCache> operations;
    std::shared_ptr<StrengthCache> strengths = std::make_shared<StrengthCache>();
    std::shared_ptr<VaultListTexts> listTexts = std::make_shared<VaultListTexts>();
    // Initialised from the two members above, which must therefore stay declared before it.
    StrengthWarmUp warmUp{strengths, listTexts};
    // Weak because the channel's callbacks own these services; a strong pointer back would keep
    // both alive for ever.
    std::weak_ptr<BrowserExtensionChannel> channel;

    BrowserExtensionVaults& vaultAccess()
    {
        if (!vaults) {
            // The lambda takes its own share of the cache, so `operations` must be set before the
            // first call.
            const auto cache = operations;
            vaults = makeBrowserExtensionVaults(core->vaultListOrchestrator(), [cache](std::int64_t index) {
                return cache->operationsFor(index);
            });
        }
        return *vaults;
    }

    // The strengths of the vault to list, estimated ahead of the browsers' next list, and that list
    // written; only while a browser is authorised to ask for it (otherwise a warm-up waiting is
    // dropped).
    void warmStrengths(bool browserAuthorised)
    {
        // A content published or locked: the list written from the one before goes.
        listTexts->clear();
        if (!browserAuthorised) {
            warmUp.start(std::nullopt);
            return;
        }
        try {
            auto& vaults = vaultAccess();
            warmUp.start(vaults.vaultList(), vaults.vaultToList());
        } catch (const std::exception&) {
            // The core not initialised yet: the list estimates them when asked.
        }
    }
};

QCoro::Task<std::shared_ptr<const std::string>> serveRequest(std::shared_ptr<ChannelServices> services,
                                                             Json request)
{
    // A request still running after the channel has gone then refreshes nothing instead of
    // reaching a destroyed server.
    const std::weak_ptr<BrowserExtensionChannel> channel = services->channel;
    const std::function<void()> refresh = [channel]() {
        if (const auto server = channel.lock()) server->refreshAllVaultsInBrowserExtensions();
    };
    // Passed by reference to the handler, so it must remain in this frame until the answer has
    // been awaited; `services` in turn keeps alive what it refers to.
    BrowserExtensionRequestContext context{services->vaultAccess(),
                                           LockWrenCoreBrowserExtension::browserExtensionEventStreamCtrl(),
                                           &copyToClipboard, services->strengths, services->listTexts};
    auto handle = handleBrowserExtensionMessagesAsText(std::move(request), refresh, context);
    auto answer = co_await std::move(handle);
    co_return answer;
}

} // namespace

BrowserExtensionChannel* LockWrenCoreBrowserExtension::socketServer()
{
    // The local share ends at return, so the raw pointer is good only while the locator keeps the
    // server. Use it at once and do not store it.
    const auto server = ServiceLocator::global().find<LockWrenSocketServer>();
    return dynamic_cast<BrowserExtensionChannel*>(server.get());
}

std::pair<std::string, std::shared_ptr<CompletionSignal>>
LockWrenCoreBrowserExtension::generateBrowserSetupCode(std::string name, std::string authorizationId,
                                                       std::string secretKey,
                                                       std::int64_t authorizerVaultIndex)
{
    auto* server = socketServer();
    if (!server) throw std::logic_error("The browser extension channel is not running");
    return server->generateSetupCode(std::move(name), std::move(authorizationId), std::move(secretKey),
                                     authorizerVaultIndex);
}

void LockWrenCoreBrowserExtension::cancelBrowserSetup()
{
    // With no channel there is no setup to cancel, so this does nothing where the other calls
    // throw.
    if (auto* server = socketServer()) server->cancelOrCleanupSetup();
}

QCoro::Task<void> LockWrenCoreBrowserExtension::revokeBrowser(std::string authorizationId)
{
    // Takes a shared pointer rather than using `socketServer`, because the server must survive the
    // suspension below.
    const auto server = std::dynamic_pointer_cast<BrowserExtensionChannel>(
        ServiceLocator::global().find<LockWrenSocketServer>());
    if (!server) throw std::logic_error("The browser extension channel is not running");
    auto revoke = server->revokeAuthorizedSocketClient(std::move(authorizationId));
    co_await std::move(revoke);
}

BrowserExtensionEventStream& LockWrenCoreBrowserExtension::browserExtensionEventStreamCtrl()
{
    // Allocated once and never deleted, so the reference stays usable even while static objects
    // are destroyed at exit.
    static auto* stream = new BrowserExtensionEventStream();
    return *stream;
}

void LockWrenCoreBrowserExtension::setClipboard(SystemClipboard* clipboard)
{
    gClipboard = clipboard;
}

SystemClipboard* LockWrenCoreBrowserExtension::clipboard()
{
    return gClipboard;
}

std::shared_ptr<BrowserExtensionChannel>
LockWrenCoreBrowserExtension::makeChannel(LockWrenCore& core, std::shared_ptr<LocalPersistence> persistence,
                                          BrowserExtensionChannelOptions options)
{
    auto services = std::make_shared<ChannelServices>();
    services->core = &core;
    services->operations = std::make_shared<PersoOperationsCache>(core);
    // Points at the `socketClients` member but shares ownership of the whole persistence, which
    // thus lives as long as the persistor is held.
    std::shared_ptr<AuthorizationSocketClientsPersistor> persistor(persistence, &persistence->socketClients);
    // The caller's callback is moved into the lambda before the lambda replaces it, so both run:
    // the warm-up first, then the caller's, if there is one.
    options.onRefresh = [services, told = std::move(options.onRefresh)](bool browserAuthorised) {
        services->warmStrengths(browserAuthorised);
        if (told) told(browserAuthorised);
    };
    BrowserRequestDelegate delegate = [services](Json request) {
        return serveRequest(services, std::move(request));
    };
    auto channel = std::make_shared<BrowserExtensionChannel>(std::move(persistor), std::move(delegate),
                                                             std::move(options));
    // Can be set only once the channel exists, since the channel is built from callbacks that
    // already hold the services.
    services->channel = channel;
    return channel;
}

} // namespace lockwren
