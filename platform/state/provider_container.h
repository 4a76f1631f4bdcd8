#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/runtime/observable.h"
#include "platform/state/async_value.h"

// The state-holder container of the screens. A provider is a process-wide description of one piece
// of screen state (how to make it, how long it lives); a container holds, for each provider that
// is in use, one live holder (its element). Screens receive the container and read, watch or
// listen to providers through it; a subscription is a QObject that ends with its owner, so a
// widget that dies stops listening without anyone removing an observer by hand.
//
// Everything runs on the application's event loop.
namespace lockwren::state {

class ProviderContainer;
class ProviderElementBase;
class Ref;
template <typename T> class Element;

// Raised when a provider that the start-up must supply is read in a container that did not.
class UnimplementedProviderError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// How long a holder lives: for the container's lifetime, or only while something listens to it
// or depends on it (it is then dropped on the next turn of the event loop and made anew when next
// used).
enum class Lifetime { keepAlive, autoDispose };

// Told of every failure of a provider's creation or update, with the provider's name. The failure
// still reaches the provider's readers.
using ErrorObserver = std::function<void(const std::string& providerName, std::exception_ptr failure)>;

class ProviderBase {
public:
    ProviderBase(std::string name, Lifetime lifetime) : name_(std::move(name)), lifetime_(lifetime) {}
    virtual ~ProviderBase() = default;

    const std::string& name() const { return name_; }
    bool autoDispose() const { return lifetime_ == Lifetime::autoDispose; }

    virtual std::unique_ptr<ProviderElementBase> createElement(ProviderContainer& container) const = 0;

private:
    std::string name_;
    Lifetime lifetime_;
};

// A provider whose holder's value is a T.
template <typename T> class TypedProvider : public ProviderBase {
public:
    using Value = T;
    using ProviderBase::ProviderBase;
};

// A container-specific replacement of a provider's creation: how start-up supplies a value.
struct Override {
    const ProviderBase* provider;
    std::function<std::unique_ptr<ProviderElementBase>(ProviderContainer&)> createElement;
};

// One live holder.
class ProviderElementBase : public QObject {
    Q_OBJECT
public:
    ProviderElementBase(ProviderContainer& container, const ProviderBase& provider)
        : container_(container), provider_(provider)
    {}
    ~ProviderElementBase() override;

    const ProviderBase& provider() const { return provider_; }
    int listenerCount() const { return listeners_; }

Q_SIGNALS:
    // The value changed (or the holder failed).
    void changed();

protected:
    friend class ProviderContainer;
    friend class Ref;
    friend class Subscription;

    // Makes the value, watching other providers through `ref`.
    virtual void build(Ref& ref) = 0;
    // Drops what the last build watched and made, then builds again.
    void rebuild();
    // What ProviderContainer::invalidate asks: the value read again (the same one), rebuilt.
    virtual void readAgain() { rebuild(); }
    void reportFailure(std::exception_ptr failure);
    void releaseDependencies();
    void runDisposers();
    bool inUse() const { return listeners_ > 0 || dependents_ > 0; }

    ProviderContainer& container_;
    const ProviderBase& provider_;

private:
    friend class ElementAccess;
    std::vector<std::pair<QPointer<ProviderElementBase>, QMetaObject::Connection>> dependencies_;
    std::vector<std::function<void()>> disposers_;
    int dependents_ = 0;
    int listeners_ = 0;
};

// What a provider's creation uses: other providers (watched, so that a change rebuilds this one,
// or read once) and clean-up to run when the holder is rebuilt or dropped. A Ref is valid during
// the synchronous part of a creation only (for an asynchronous provider: up to its first await).
class Ref {
public:
    Ref(ProviderContainer& container, ProviderElementBase& element) : container_(container), element_(element)
    {}

    template <typename T> const T& watch(const TypedProvider<T>& provider);
    template <typename T> const T& read(const TypedProvider<T>& provider);
    void onDispose(std::function<void()> cleanUp) { element_.disposers_.push_back(std::move(cleanUp)); }
    // Keeps an observation until the holder is rebuilt or dropped.
    void onDispose(ObserverHandle observation)
    {
        auto kept = std::make_shared<ObserverHandle>(std::move(observation));
        onDispose([kept] { kept->reset(); });
    }
    ProviderContainer& container() { return container_; }

private:
    ProviderContainer& container_;
    ProviderElementBase& element_;
};

// A listener's hold on a holder; a child of the listener's owner, so it ends when the owner dies.
class Subscription : public QObject {
    Q_OBJECT
public:
    Subscription(ProviderElementBase& element, QObject* owner);
    ~Subscription() override;

    // Stops listening now (the owner lives on).
    void cancel();

private:
    friend class ProviderContainer;
    QPointer<ProviderElementBase> element_;
    QPointer<ProviderContainer> container_;
};

class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(std::vector<Override> overrides = {}, ErrorObserver observer = {},
                               QObject* parent = nullptr);
    ~ProviderContainer() override;

    // The provider's current value, making its holder when needed. Rethrows the failure of a
    // provider whose creation failed. An auto-dispose holder that nobody listens to is dropped on the
    // next turn of the event loop.
    template <typename T> const T& read(const TypedProvider<T>& provider)
    {
        return element<T>(provider).get();
    }

    // Calls `onChange(value)` on each change of the provider's value, for as long as `owner` lives
    // (or until the returned subscription, a child of `owner`, is cancelled or deleted). With
    // `fireImmediately`, also once now. A change to a failed state does not call `onChange`: the
    // failure goes to the error observer.
    template <typename T, typename F>
    requires std::invocable<F&, const T&> Subscription*
    listen(const TypedProvider<T>& provider, QObject* owner, F onChange, bool fireImmediately = false)
    {
        Element<T>& target = element<T>(provider);
        auto* subscription = new Subscription(target, owner);
        QObject::connect(&target, &ProviderElementBase::changed, subscription, [&target, onChange]() mutable {
            if (const T* value = target.valueOrNull()) onChange(*value);
        });
        if (fireImmediately)
            if (const T* value = target.valueOrNull()) onChange(*value);
        return subscription;
    }

    // listen() that also runs `onChange` at once with the current value: what a widget uses to
    // show a value and keep it shown.
    template <typename T, typename F>
    requires std::invocable<F&, const T&> Subscription* watch(const TypedProvider<T>& provider,
                                                              QObject* owner, F onChange)
    {
        return listen(provider, owner, std::move(onChange), true);
    }

    // Rebuilds the provider's holder now, when it exists.
    void invalidate(const ProviderBase& provider);

    // Whether the provider currently has a holder here (tests of lifetimes use it).
    bool contains(const ProviderBase& provider) const { return elements_.contains(&provider); }

    // The holder of a provider (made when needed), for the provider kinds' own operations.
    template <typename T> Element<T>& element(const TypedProvider<T>& provider)
    {
        return static_cast<Element<T>&>(elementFor(provider));
    }

private:
    friend class ProviderElementBase;
    friend class Subscription;

    ProviderElementBase& elementFor(const ProviderBase& provider);
    void reportFailure(const ProviderBase& provider, std::exception_ptr failure);
    void scheduleDisposeCheck(const ProviderBase* provider);
    void disposeIfUnused(const ProviderBase* provider);

    std::map<const ProviderBase*, Override> overrides_;
    ErrorObserver observer_;
    std::unordered_map<const ProviderBase*, std::unique_ptr<ProviderElementBase>> elements_;
    std::unordered_set<const ProviderBase*> creating_;
    bool destroying_ = false;
};

// The holder of a T-valued provider.
template <typename T> class Element : public ProviderElementBase {
public:
    using ProviderElementBase::ProviderElementBase;

    // The value; rethrows the failure of a failed creation.
    const T& get() const
    {
        if (failure_) std::rethrow_exception(failure_);
        return *value_;
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }

    // Stores a new value; listeners and dependents hear of it when it differs from the current one.
    void setValue(T next)
    {
        failure_ = nullptr;
        if constexpr (std::equality_comparable<T>) {
            if (value_ && *value_ == next) return;
        }
        value_ = std::move(next);
        Q_EMIT changed();
    }

protected:
    void fail(std::exception_ptr failure)
    {
        value_.reset();
        failure_ = failure;
        reportFailure(failure);
        Q_EMIT changed();
    }

    // Runs `make` and stores its value, or records its failure.
    template <typename F> void buildWith(F&& make)
    {
        try {
            setValue(make());
        } catch (...) {
            fail(std::current_exception());
        }
    }

private:
    std::optional<T> value_;
    std::exception_ptr failure_;
};

template <typename T> const T& Ref::watch(const TypedProvider<T>& provider)
{
    auto& target = container_.element(provider);
    target.dependents_ += 1;
    auto connection = QObject::connect(&target, &ProviderElementBase::changed, &element_,
                                       [self = &element_] { self->rebuild(); });
    element_.dependencies_.emplace_back(&target, connection);
    return target.get();
}

template <typename T> const T& Ref::read(const TypedProvider<T>& provider)
{
    return container_.read(provider);
}

// A value computed from other providers: rebuilt whenever one it watches changes.
template <typename T> class Provider : public TypedProvider<T> {
public:
    using Create = std::function<T(Ref&)>;

    Provider(std::string name, Create create, Lifetime lifetime = Lifetime::autoDispose)
        : TypedProvider<T>(std::move(name), lifetime), create_(std::move(create))
    {}

    // A provider that the start-up supplies; read without being supplied it fails with
    // "[<name>] should be overriden in provider scope".
    static Provider supplied(std::string name)
    {
        const std::string text = "[" + name + "] should be overriden in provider scope";
        return Provider(
            std::move(name), [text](Ref&) -> T { throw UnimplementedProviderError(text); },
            Lifetime::keepAlive);
    }

    Override overrideWithValue(T value) const
    {
        return {this, [this, value](ProviderContainer& container) {
                    return std::make_unique<ProviderElement>(container, *this,
                                                             [value](Ref&) { return value; });
                }};
    }

    std::unique_ptr<ProviderElementBase> createElement(ProviderContainer& container) const override
    {
        return std::make_unique<ProviderElement>(container, *this, create_);
    }

private:
    class ProviderElement : public Element<T> {
    public:
        ProviderElement(ProviderContainer& container, const ProviderBase& provider, Create create)
            : Element<T>(container, provider), create_(std::move(create))
        {}
        void build(Ref& ref) override
        {
            this->buildWith([&] { return create_(ref); });
        }

    private:
        Create create_;
    };
    Create create_;
};

// A writable value: its creation gives the initial value, set() replaces it.
template <typename T> class StateProvider : public TypedProvider<T> {
public:
    using Create = std::function<T(Ref&)>;

    StateProvider(std::string name, Create initial, Lifetime lifetime = Lifetime::autoDispose)
        : TypedProvider<T>(std::move(name), lifetime), initial_(std::move(initial))
    {}

    // A writable value whose initial value the start-up supplies (see Provider::supplied).
    static StateProvider supplied(std::string name)
    {
        const std::string text = "[" + name + "] should be overriden in provider scope";
        return StateProvider(
            std::move(name), [text](Ref&) -> T { throw UnimplementedProviderError(text); },
            Lifetime::keepAlive);
    }

    Override overrideWithValue(T value) const
    {
        return {this, [this, value](ProviderContainer& container) {
                    return std::make_unique<StateElement>(container, *this, [value](Ref&) { return value; });
                }};
    }

    void set(ProviderContainer& container, T value) const
    {
        container.element(*this).setValue(std::move(value));
    }

    std::unique_ptr<ProviderElementBase> createElement(ProviderContainer& container) const override
    {
        return std::make_unique<StateElement>(container, *this, initial_);
    }

private:
    class StateElement : public Element<T> {
    public:
        StateElement(ProviderContainer& container, const ProviderBase& provider, Create initial)
            : Element<T>(container, provider), initial_(std::move(initial))
        {}
        void build(Ref& ref) override
        {
            this->buildWith([&] { return initial_(ref); });
        }

    private:
        Create initial_;
    };
    Create initial_;
};

// The base of a holder class with its own operations (LoadingNotifier's show and hide, ...).
// build() gives the initial state and runs again when a provider it watched changes; the
// operations change the state with setState().
template <typename S> class Notifier {
public:
    using State = S;
    virtual ~Notifier() = default;

    virtual S build(Ref& ref) = 0;

    const S& state() const { return element_->get(); }
    // Null once this holder is gone with its container: a task that started an operation of the
    // holder and resumes later checks it before calling another.
    QPointer<const ProviderElementBase> lifetime() const { return element_; }

protected:
    void setState(S next) { element_->setValue(std::move(next)); }

private:
    template <typename N> friend class NotifierProvider;
    Element<S>* element_ = nullptr;
};

template <typename N> class NotifierProvider : public TypedProvider<typename N::State> {
public:
    using S = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;

    NotifierProvider(std::string name, Factory factory, Lifetime lifetime = Lifetime::autoDispose)
        : TypedProvider<S>(std::move(name), lifetime), factory_(std::move(factory))
    {}

    // The holder's object, made when needed.
    N& notifier(ProviderContainer& container) const
    {
        auto& holder = static_cast<NotifierElement&>(container.element(*this));
        return *holder.notifier;
    }

    std::unique_ptr<ProviderElementBase> createElement(ProviderContainer& container) const override
    {
        return std::make_unique<NotifierElement>(container, *this, factory_());
    }

private:
    class NotifierElement : public Element<S> {
    public:
        NotifierElement(ProviderContainer& container, const ProviderBase& provider, std::unique_ptr<N> made)
            : Element<S>(container, provider), notifier(std::move(made))
        {
            notifier->element_ = this;
        }
        void build(Ref& ref) override
        {
            this->buildWith([&] { return notifier->build(ref); });
        }
        std::unique_ptr<N> notifier;
    };
    Factory factory_;
};

// An asynchronous value: loading while its creation's task runs, then its data or its failure.
// A rebuild (a watched provider changed, or invalidate) starts a new task; the result of an older
// run is dropped. After invalidate the data held until then stays the value's last (loading, then
// failed if the new run fails); a watched provider that changed makes another value, with none.
template <typename T> class FutureProvider : public TypedProvider<AsyncValue<T>> {
public:
    using Create = std::function<QCoro::Task<T>(Ref&)>;

    FutureProvider(std::string name, Create create, Lifetime lifetime = Lifetime::autoDispose)
        : TypedProvider<AsyncValue<T>>(std::move(name), lifetime), create_(std::move(create))
    {}

    std::unique_ptr<ProviderElementBase> createElement(ProviderContainer& container) const override
    {
        return std::make_unique<FutureElement>(container, *this, create_);
    }

private:
    class FutureElement : public Element<AsyncValue<T>> {
    public:
        FutureElement(ProviderContainer& container, const ProviderBase& provider, Create create)
            : Element<AsyncValue<T>>(container, provider), create_(std::move(create))
        {}
        void readAgain() override
        {
            readingAgain_ = true;
            this->rebuild();
        }
        void build(Ref& ref) override
        {
            const AsyncValue<T>* now = this->valueOrNull();
            const T* last = std::exchange(readingAgain_, false) && now ? now->lastValueOrNull() : nullptr;
            this->setValue(last ? AsyncValue<T>::loading(*last) : AsyncValue<T>::loading());
            run(QPointer<FutureElement>(this), ++generation_, ref);
        }

    private:
        static QCoro::Task<void> run(QPointer<FutureElement> self, quint64 generation, Ref& ref)
        {
            std::optional<AsyncValue<T>> outcome;
            try {
                QCoro::Task<T> task = self->create_(ref);
                T value = co_await std::move(task);
                outcome = AsyncValue<T>::data(std::move(value));
            } catch (...) {
                outcome = AsyncValue<T>::error(std::current_exception());
            }
            if (!self || self->generation_ != generation) co_return; // dropped or superseded
            if (outcome->hasError()) {
                self->reportFailure(outcome->failure());
                const T* last = self->valueOrNull() ? self->valueOrNull()->lastValueOrNull() : nullptr;
                if (last) outcome = AsyncValue<T>::error(outcome->failure(), *last);
            }
            self->setValue(std::move(*outcome));
        }
        Create create_;
        quint64 generation_ = 0;
        bool readingAgain_ = false;
    };
    Create create_;
};

// Providers made per argument: family(arg) gives the same provider for equal arguments, each with
// its own holder in a container.
template <typename P, typename Arg> class ProviderFamily {
public:
    using Make = std::function<P(const Arg&)>;
    explicit ProviderFamily(Make make) : make_(std::move(make)) {}

    const P& operator()(const Arg& arg) const
    {
        auto it = made_.find(arg);
        if (it == made_.end()) it = made_.emplace(arg, make_(arg)).first;
        return it->second;
    }

private:
    Make make_;
    mutable std::map<Arg, P> made_;
};

} // namespace lockwren::state
