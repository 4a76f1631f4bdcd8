/*
 * Makes, rebuilds and drops the live holders of providers, and keeps the counts that decide how
 * long they stay. elementFor makes a holder on first use and builds it; meanwhile Ref::watch
 * raises dependents_ on the holders it reaches, as a Subscription raises listeners_. Lowering
 * either count leads to scheduleDisposeCheck, which queues disposeIfUnused for auto-dispose
 * providers. Dropping a holder releases its own dependencies, so a chain of unused holders unwinds
 * link by link.
 */
#include "platform/state/provider_container.h"

#include <QMetaObject>

#include <cstdio>

namespace lockwren::state {

ProviderElementBase::~ProviderElementBase() = default;

void ProviderElementBase::releaseDependencies()
{
    auto dependencies = std::move(dependencies_);
    dependencies_.clear();
    for (auto& [dependency, connection] : dependencies) {
        QObject::disconnect(connection);
        if (!dependency) continue;
        dependency->dependents_ -= 1;
        // The check is queued, not made here: in a rebuild the count may go from 1 to 0 and back
        // to 1 when build watches the same provider again, and the watched holder survives.
        container_.scheduleDisposeCheck(&dependency->provider_);
    }
}

void ProviderElementBase::runDisposers()
{
    // Moved out first, so a disposer that leads back here finds an empty list and none runs twice.
    auto disposers = std::move(disposers_);
    disposers_.clear();
    for (auto& cleanUp : disposers) {
        try {
            cleanUp();
        } catch (...) {
            reportFailure(std::current_exception());
        }
    }
}

void ProviderElementBase::rebuild()
{
    // The old connections must go before build watches again, or one change would trigger two
    // rebuilds.
    releaseDependencies();
    runDisposers();
    Ref ref(container_, *this);
    build(ref);
}

void ProviderElementBase::reportFailure(std::exception_ptr failure)
{
    container_.reportFailure(provider_, std::move(failure));
}

Subscription::Subscription(ProviderElementBase& element, QObject* owner)
    : QObject(owner), element_(&element), container_(&element.container_)
{
    element.listeners_ += 1;
}

Subscription::~Subscription()
{
    cancel();
}

void Subscription::cancel()
{
    // Null after an earlier cancel or once the holder is destroyed, so the destructor cannot lower
    // the count a second time.
    if (!element_) return;
    QObject::disconnect(element_, nullptr, this, nullptr);
    element_->listeners_ -= 1;
    if (container_) container_->scheduleDisposeCheck(&element_->provider_);
    element_ = nullptr;
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides, ErrorObserver observer, QObject* parent)
    : QObject(parent), observer_(std::move(observer))
{
    // When two overrides name the same provider, the later one wins.
    for (auto& entry : overrides)
        overrides_.insert_or_assign(entry.provider, std::move(entry));
}

ProviderContainer::~ProviderContainer()
{
    // Set first, so the releases below queue no checks. Every holder releases and cleans up before
    // any is destroyed.
    destroying_ = true;
    for (auto& [provider, element] : elements_) {
        element->releaseDependencies();
        element->runDisposers();
    }
    elements_.clear();
}

ProviderElementBase& ProviderContainer::elementFor(const ProviderBase& provider)
{
    if (auto it = elements_.find(&provider); it != elements_.end()) return *it->second;
    if (!creating_.insert(&provider).second)
        throw std::logic_error("provider " + provider.name() + " depends on itself");
    struct Done {
        std::unordered_set<const ProviderBase*>& set;
        const ProviderBase* key;
        ~Done() { set.erase(key); }
    } done{creating_, &provider};

    const auto override = overrides_.find(&provider);
    auto made =
        override != overrides_.end() ? override->second.createElement(*this) : provider.createElement(*this);
    // The holder stays at its heap address, so this reference outlasts the move and any rehash
    // caused by holders that build adds.
    ProviderElementBase& element = *made;
    elements_.emplace(&provider, std::move(made));
    Ref ref(*this, element);
    element.build(ref);
    // Covers a holder that was only read; a listener added before the queued check runs keeps it.
    scheduleDisposeCheck(&provider);
    return element;
}

void ProviderContainer::invalidate(const ProviderBase& provider)
{
    if (auto it = elements_.find(&provider); it != elements_.end()) it->second->readAgain();
}

void ProviderContainer::reportFailure(const ProviderBase& provider, std::exception_ptr failure)
{
    if (!observer_) return;
    try {
        observer_(provider.name(), std::move(failure));
    } catch (...) {
        std::fprintf(stderr, "provider error observer failed\n");
    }
}

void ProviderContainer::scheduleDisposeCheck(const ProviderBase* provider)
{
    if (destroying_ || !provider->autoDispose()) return;
    QMetaObject::invokeMethod(
        this, [this, provider] { disposeIfUnused(provider); }, Qt::QueuedConnection);
}

void ProviderContainer::disposeIfUnused(const ProviderBase* provider)
{
    const auto it = elements_.find(provider);
    if (it == elements_.end() || it->second->inUse()) return;
    // Taken out of the map before its disposers run, so one that reads this provider gets a new
    // holder instead of the dying one.
    auto element = std::move(it->second);
    elements_.erase(it);
    element->releaseDependencies();
    element->runDisposers();
}

} // namespace lockwren::state
