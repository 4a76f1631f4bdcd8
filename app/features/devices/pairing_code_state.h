#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "platform/state/provider_container.h"

namespace lockwren {
class LockWrenCore;
}

// The pairing code that the open personal vault's device shows to a new device, through its
// generation.
namespace lockwren::app {

struct PairingCodeReady {
    friend bool operator==(const PairingCodeReady&, const PairingCodeReady&) = default;
};
struct PairingCodeLoading {
    friend bool operator==(const PairingCodeLoading&, const PairingCodeLoading&) = default;
};
struct PairingCodeSuccess {
    std::string code;
    friend bool operator==(const PairingCodeSuccess&, const PairingCodeSuccess&) = default;
};
struct PairingCodeError {
    std::exception_ptr failure;
    friend bool operator==(const PairingCodeError&, const PairingCodeError&) = default;
};
using PairingCodeState =
    std::variant<PairingCodeReady, PairingCodeLoading, PairingCodeSuccess, PairingCodeError>;

class PairingCodeStateNotifier : public state::Notifier<PairingCodeState> {
public:
    PairingCodeStateNotifier();
    ~PairingCodeStateNotifier() override;

    PairingCodeState build(state::Ref& ref) override;
    // Loading, then the code of personal vault `vaultIndex`, or the failure it ended with. A failure
    // that is no exception of the standard family is raised unchanged.
    QCoro::Task<void> generateCode(int vaultIndex);

private:
    LockWrenCore* core_ = nullptr;
    // Dropped with the notifier: a generation that ends after it changes nothing.
    std::shared_ptr<bool> alive_;
};

// Disposed when no screen watches it: each opening starts Ready and the code goes with the screen.
extern const state::NotifierProvider<PairingCodeStateNotifier> pairingCodeStateNotifierProvider;

} // namespace lockwren::app
