/*
 * Runs the generation of a pairing code and publishes each stage as a state: loading, then the
 * code or the failure. build() has to run before generateCode(), since it sets the core that the
 * generation dereferences. The notifier and a running generation share one flag, which the
 * destructor clears so that a late answer is dropped.
 */
#include "app/features/devices/pairing_code_state.h"

#include "app/features/devices/perso_device_operations.h"
#include "app/features/vault/current_vault.h"
#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

PairingCodeStateNotifier::PairingCodeStateNotifier() : alive_(std::make_shared<bool>(true)) {}

PairingCodeStateNotifier::~PairingCodeStateNotifier()
{
    *alive_ = false;
}

PairingCodeState PairingCodeStateNotifier::build(state::Ref& ref)
{
    core_ = &ref.read(vaultServicesProvider).facade();
    return PairingCodeReady{};
}

QCoro::Task<void> PairingCodeStateNotifier::generateCode(int vaultIndex)
{
    // The coroutine keeps its own share of the flag: after the co_await the notifier may be gone,
    // and alive_ with it.
    const std::shared_ptr<bool> alive = alive_;
    setState(PairingCodeLoading{});
    std::optional<PairingCodeState> next;
    try {
        const auto operations = persoDeviceOperations(*core_, vaultIndex);
        auto generating = operations->pairing.generateDevicePairingCode();
        const PhysicalDataTransferDTO transfer = co_await std::move(generating);
        next = PairingCodeSuccess{transfer.physicalTransferCodes};
    } catch (const std::exception&) {
        next = PairingCodeError{std::current_exception()};
    }
    // Tested before setState, which is itself a call on the notifier.
    if (*alive) setState(std::move(*next));
}

const state::NotifierProvider<PairingCodeStateNotifier> pairingCodeStateNotifierProvider{
    "pairingCodeStateNotifierProvider", [] { return std::make_unique<PairingCodeStateNotifier>(); }};

} // namespace lockwren::app
