#include "core/features/browser_extension_channel/browser_extension_event.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sstream>
#include <stdexcept>

namespace lockwren {

std::string BrowserExtensionEvent::toString() const
{
    std::ostringstream out;
    out << (kind == Kind::unlockVaultRequest ? "UnlockVaultRequest" : "LockVaultRequest")
        << "(vaultIndex: " << vaultIndex
        << ", unlockCompleter: " << static_cast<const void*>(unlockCompleter.get()) << ")";
    return out.str();
}

void BrowserExtensionEventStream::add(BrowserExtensionEvent event)
{
    buffered_.push_back(std::move(event));
    if (listener_) deliverLater();
}

void BrowserExtensionEventStream::listen(Listener listener)
{
    if (listener_) throw std::logic_error("The browser extension event stream has a listener already");
    listener_ = std::move(listener);
    // One delivery per event (each hands over one): those posted earlier were dropped with their
    // subscription.
    for (std::size_t i = 0; i < buffered_.size(); ++i)
        deliverLater();
}

void BrowserExtensionEventStream::cancel()
{
    listener_ = nullptr;
    generation_ = std::make_shared<int>(0);
}

void BrowserExtensionEventStream::deliverLater()
{
    std::weak_ptr<int> alive = generation_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            // A cancelled subscription (or a stream gone) drops the delivery; the event stays buffered.
            if (alive.expired() || !listener_ || buffered_.empty()) return;
            auto event = std::move(buffered_.front());
            buffered_.pop_front();
            auto listener = listener_;
            listener(event);
        },
        Qt::QueuedConnection);
}

} // namespace lockwren
