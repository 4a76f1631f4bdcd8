/*
 * Builds the core's services at start-up and is the entry point through which the rest of the
 * program reaches them. initialize prepares the cryptography, registers the API client and the
 * browser channel, assembles what the vaults depend on, and creates one orchestrator for each
 * stored vault. The closures made there are called long after it has returned, so they own what
 * they use. Until it has run, the accessors for vaults and storage throw. The remaining methods
 * pass a request on to the API client, the platform or the local storage.
 */
#include "core/features/vault_list/lockwren_core.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/errors/error_reporter_startup.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/features/perso_vault/local_vault_data.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/utils/app_version.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/unsafe_uri.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "plugin/core_platform_interface/platform_device_info.h"

namespace lockwren {

namespace {

// The OS version and device type through the platform implementation (on Windows its plugin;
// elsewhere the core's own device information); the device name is the core's own.
QCoro::Task<std::string> platformOsVersion()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    auto read = platform->getDeviceOSVersion();
    std::string version = co_await std::move(read);
    co_return version;
}

QCoro::Task<std::string> platformDeviceType()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    auto read = platform->getDeviceType();
    std::string type = co_await std::move(read);
    co_return type;
}

// What an enrolment sends and stores of this device.
QCoro::Task<ProDeviceFacts> readProDeviceFacts(std::string appVersion)
{
    auto readName = getPlatformDeviceName();
    auto readOs = platformOsVersion();
    auto readType = platformDeviceType();
    ProDeviceFacts facts;
    facts.appVersion = std::move(appVersion);
    facts.deviceName = co_await std::move(readName);
    facts.osVersion = co_await std::move(readOs);
    facts.deviceType = co_await std::move(readType);
    co_return facts;
}

// The previous version's keychain items are files on Windows, which the migration checks first.
bool checksV5KeychainItems(const std::string& platformName)
{
    // An empty name means the platform the program is running on. A given name wins, so "windows"
    // turns the check on wherever this runs.
    return (platformName.empty() ? runningPlatformName() : platformName) == "windows";
}

} // namespace

// A null argument is replaced by the default: a new previous-version list, or the platform's own
// connectivity source. The callback holds this object's address and may be called before
// initialize has run, a case onReconnect allows for.
LockWrenCore::LockWrenCore(std::unique_ptr<ConnectivitySource> connectivitySource,
                           std::shared_ptr<VaultListV5> vaultListV5)
    : vaultListV5_(vaultListV5 ? std::move(vaultListV5) : std::make_shared<VaultListV5>()),
      connectivity_([this]() { onReconnect(); },
                    connectivitySource ? std::move(connectivitySource) : makePlatformConnectivitySource())
{}

LockWrenCore::~LockWrenCore() = default;

// The first call creates the core but does not initialise it; initialize has to be awaited before
// the vaults or the storage are asked for.
LockWrenCore& LockWrenCore::instance()
{
    // Lives until the process ends: orchestrators may still be waiting on it at exit.
    static auto* core = new LockWrenCore();
    return *core;
}

ErrorReporter& LockWrenCore::errorReporter()
{
    return ServiceLocator::global().get<ErrorReporter>();
}

// The order matters: each step uses what the earlier ones made, and closures capture those objects
// by value. An environment field left empty gets its default here.
QCoro::Task<void> LockWrenCore::initialize(CoreEnvironment environment)
{
    // The flavour "prod" is fixed for this build: the keychain and files-directory calls pass it.
    auto crypto = LockWrenCryptographyV2::init();
    co_await std::move(crypto);
    const std::string appVersion = getAppVersion();

    auto& locator = ServiceLocator::global();
    // The steps and the shared-vault environment below take plain pointers to this client, which
    // do not keep it alive; they rely on the shared copies, such as the one captured for
    // `creationSources`.
    auto api = std::make_shared<LockWrenApi>(appVersion, environment.personalServerOrigin);
    locator.registerSingleton<LockWrenApi>(api);
    locator.registerAppVersion(appVersion);
    persistence_ = environment.persistence
                       ? environment.persistence
                       : std::shared_ptr<LocalPersistence>(LocalPersistence::forThisDesktop());
    // A shared copy for the closures to capture. They hand out pointers into it, such as the ones
    // to `biometry` and `persoSharedVaults`, and so must keep the whole object alive.
    const auto persistence = persistence_;
    // The desktop's browser-extension channel over this installation's authorised browsers.
    std::shared_ptr<LockWrenSocketServer> socketServer = environment.socketServer;
    if (!socketServer) socketServer = LockWrenCoreBrowserExtension::makeChannel(*this, persistence);
    locator.registerSingleton<LockWrenSocketServer>(socketServer);
    // The shared vaults' and the trusted contacts' part of unlocks and password changes unless the
    // caller gives its own.
    const PersoSharedVaultEnvironment sharedVaults{.api = api.get(),
                                                   .files = &persistence->persoSharedVaults};
    const std::shared_ptr<PersoVaultSteps> steps =
        environment.persoVaultSteps ? environment.persoVaultSteps
                                    : std::make_shared<PersoVaultJoinedSteps>(api.get(), sharedVaults);
    // Looked up once: a reporter registered after this point is not passed on to the vaults,
    // whereas errorReporter() asks the locator at each call.
    const auto reporter = locator.find<ErrorReporter>();
    // One cache shared by the default factory and the vault list, so both work on the same offline
    // data.
    const auto offlineCache = makeProVaultOfflineCache(persistence);
    auto proVaults = environment.proVaults;
    if (!proVaults) {
        proVaults = std::make_shared<ProVaultFactory>(ProVaultSources{
            .persistence = persistence,
            .offlineCache = offlineCache,
            .refreshBrowserExtensions =
                [socketServer]() { socketServer->refreshAllVaultsInBrowserExtensions(); },
            .isOnline = [this]() { return connectivity_.value(); },
        });
    }
    // Most entries are closures, so that each vault gets its dependencies made when it is created.
    // They must capture by value because the locals here are gone by then.
    VaultListDependencies dependencies{
        .persistence = persistence,
        .persoVaultDependencies =
            [persistence, reporter, socketServer, steps]() {
                return PersoVaultDependencies{.vaultFiles = persistence->persoVaults,
                                              .hasPassword = persistence->hasPassword,
                                              .reporter = reporter,
                                              .browser = socketServer,
                                              .biometry = &persistence->biometry,
                                              .steps = steps};
            },
        .creationSources =
            [persistence, api, appVersion]() {
                return PersoVaultCreationSources{
                    .persistence = *persistence,
                    .api = *api,
                    .deviceName = getPlatformDeviceName,
                    .appVersion = appVersion,
                    .syncCollaborators = [persistence](LockWrenApi& client) {
                        // Uses the client it is handed and not the captured `api`, so a vault's
                        // synchronisation and its shared vaults go through the same client.
                        return std::make_shared<PersoVaultCollaborators>(
                            client, PersoSharedVaultEnvironment{.api = &client,
                                                                .files = &persistence->persoSharedVaults});
                    }};
            },
        .pro = {.factory = proVaults,
                .offlineCache = offlineCache,
                .deviceFacts = [appVersion]() { return readProDeviceFacts(appVersion); },
                .reporter = reporter},
    };
    // From here on the accessors stop throwing and onReconnect has a list to go through, although
    // the vaults themselves are added only below.
    vaultList_ = std::make_unique<VaultListOrchestrator>(std::move(dependencies));

    auto fetch = vaultList_->fetchVaultList();
    const RawVaultList list = co_await std::move(fetch);
    for (const auto& description : list.persoVaultList()) {
        // Keyed by the stored index and not by position: a list holding vaults 0 and 3 fills keys
        // 0 and 3, whatever their order.
        vaultList_->persoVaultOrchestrators[static_cast<int>(description.index())] =
            std::make_unique<PersoVaultOrchestrator>(description,
                                                     vaultList_->dependencies().persoVaultDependencies());
    }
    // The device name and OS version are read once for all professional vaults, and not at all
    // when there are none.
    if (!list.proVaultList().empty()) {
        auto readName = getPlatformDeviceName();
        const std::string deviceName = co_await std::move(readName);
        auto readOs = platformOsVersion();
        const std::string osVersion = co_await std::move(readOs);
        for (const auto& description : list.proVaultList()) {
            auto vault = proVaults->create(description);
            // Not awaited, so a slow server does not hold up the start. The coroutine takes its
            // own copy of the vault pointer and the texts, which is why `vault` can be moved on
            // the next line.
            fireAndForget(refreshDeviceMetadata(vault, appVersion, deviceName, osVersion));
            vaultList_->registerProVault(std::move(vault));
        }
    }
    // A list that came with its sources keeps them; otherwise it reads from this installation's
    // files.
    if (!vaultListV5_->hasSources())
        vaultListV5_->useSources({.files = persistence_->files,
                                  .checksKeychainItems = checksV5KeychainItems(environment.platformName)});
    auto v5 = vaultListV5_->fetchVaultList();
    co_await std::move(v5);
    // Started last, once the vault list is filled, so that a browser extension connecting at once
    // finds the vaults there.
    fireAndForget(socketServer->startServerSocker());
}

// The server is updated before the local record. If sending fails, the local record keeps its
// former values. The name and OS version are copied into the first call because the second still
// needs them.
QCoro::Task<void> LockWrenCore::refreshDeviceMetadata(std::shared_ptr<ProVaultHandle> vault,
                                                      std::string appVersion, std::string deviceName,
                                                      std::string osVersion)
{
    auto send = vault->updateDeviceMetadata(deviceName, osVersion);
    co_await std::move(send);
    auto store = vaultList_->updateLocalMetadata(vault->description().index(), std::move(appVersion),
                                                 std::move(deviceName), std::move(osVersion));
    co_await std::move(store);
}

void LockWrenCore::onReconnect()
{
    // Connectivity can come back before initialize has built the list, and then there is nothing
    // to synchronise.
    if (!vaultList_) return;
    for (const auto& [index, vault] : vaultList_->proVaultOrchestrators) {
        // Only unlocked professional vaults are synchronised; a locked one is left alone.
        if (!vault || !vault->isUnlocked()) continue;
        // A copy of the pointer for the closure, which can outlast this loop and the list's own
        // entry.
        auto handle = vault;
        fireAndForget([handle]() { return handle->launchFullSynchro(true); });
    }
}

VaultListOrchestrator& LockWrenCore::vaultListOrchestrator() const
{
    if (!vaultList_) throw std::logic_error("The core is not initialised");
    return *vaultList_;
}

LocalPersistence& LockWrenCore::persistence() const
{
    if (!persistence_) throw std::logic_error("The core is not initialised");
    return *persistence_;
}

PersoVaultOrchestrator& LockWrenCore::personalVault(int index) const
{
    // An uninitialised core is reported here as an unknown index, unlike in vaultListOrchestrator,
    // so callers asking for a vault have a single error to handle. proVault does the same.
    if (!vaultList_) throw UnknownVaultIndexError("personal", index);
    return vaultList_->personalVault(index);
}

ProVaultHandle& LockWrenCore::proVault(int index) const
{
    if (!vaultList_) throw UnknownVaultIndexError("professional", index);
    return vaultList_->proVault(index);
}

QCoro::Task<void> LockWrenCore::clearAllLocalVaultData(int index)
{
    // The qualified name reaches the free function, which this method's own name would otherwise
    // hide. An uninitialised core throws from persistence() before anything is cleared.
    auto clear = lockwren::clearAllLocalVaultData(persistence(), index);
    co_await std::move(clear);
}

// The version comes from the locator, where initialize registers it, so that has to have run
// first. Both platform reads are started before either is awaited.
QCoro::Task<DeviceInfo> LockWrenCore::getDeviceInfo()
{
    auto type = platformDeviceType();
    auto os = platformOsVersion();
    DeviceInfo info;
    info.appVersion = ServiceLocator::global().appVersion();
    info.deviceType = co_await std::move(type);
    info.osVersion = co_await std::move(os);
    co_return info;
}

QCoro::Task<AppVersionInformationsDto> LockWrenCore::fetchAppVersionInformations()
{
    // The client is taken from the locator, where initialize put it, as it is for the other server
    // requests below.
    auto request = ServiceLocator::global().get<LockWrenApi>().fetchAppVersionInformations();
    auto answer = co_await std::move(request);
    co_return answer;
}

QCoro::Task<EmergencyMessageResponseDto> LockWrenCore::getEmergencyMessage()
{
    auto request = ServiceLocator::global().get<LockWrenApi>().getEmergencyMessage();
    auto answer = co_await std::move(request);
    co_return answer;
}

// No answer is returned: the caller learns only whether the request ended normally or raised.
QCoro::Task<void> LockWrenCore::checkIsPro(std::string url)
{
    auto request = ServiceLocator::global().get<LockWrenApi>().checkIsPro(std::move(url));
    co_await std::move(request);
}

QCoro::Task<bool> LockWrenCore::checkIsPartner(std::string url)
{
    auto request = ServiceLocator::global().get<LockWrenApi>().checkIsPartner(std::move(url));
    const bool partner = co_await std::move(request);
    co_return partner;
}

// The address is first probed and comes back unchanged when it does not ask for HTTP basic
// authentication, in which case the login and password go unused. Otherwise the result is built
// from them and has to be handled as a secret.
QCoro::Task<QUrl> LockWrenCore::handleHTTPBasic(QUrl uri, QString login, QString password)
{
    auto probe = ProxiedRequest::isHTTPBasicUrl(uri);
    const bool basic = co_await std::move(probe);
    if (!basic) co_return uri;
    QUrl withCredentials = buildHttpBasicUrl(uri, login, password);
    co_return withCredentials;
}

QCoro::Task<void> LockWrenCore::openAppSettings()
{
    co_return;
}

// The platform implementation does the work, and its answer is handed back unchanged.
QCoro::Task<bool> LockWrenCore::activateApp()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    auto activate = platform->activateApp();
    const bool done = co_await std::move(activate);
    co_return done;
}

bool LockWrenCore::isStoreApp() const
{
    return true;
}

} // namespace lockwren
