#pragma once

// The vault event union: 65 immutable kinds generated from the one table of event_kinds.h, and
// `LockWrenEvent`, the value that holds any one of them.
//
// Building an event: give the kind its fields, in order or by name, then wrap it:
//     LockWrenEvent e = FolderEditionEvent({.elId = "1_3", .name = "Bank", .date = DateTime::nowLocal()});
// Reading one: `e.as<FolderEditionEvent>()` (nullptr for another kind), `e.as<EditionEvent>()`
// for a group, or an exhaustive dispatch with `visit` (one overload per kind class) or `when`
// (one member function per kind name, called with the kind's fields in order).

#include "core/model/events/event_interfaces.h"
#include "core/model/events/event_kinds.h"
#include "core/utils/date_time.h"
#include "core/utils/json_shared.h"
#include "core/utils/json_value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace lockwren {

// How each field type of the table is held.
namespace event_field {
using Text = std::string;
using OptText = std::optional<std::string>;
using Int = std::int64_t;
using Date = DateTime;
using TextList = std::vector<std::string>;
using ObjectList = JsonObjectList; // a JSON array of objects, held as read
using Object = SharedJson;         // a JSON object, held as read
} // namespace event_field

enum class EventKind : std::uint8_t {
#define LOCKWREN_EVENT_ENUMERATOR(Class, kind, ifaces) kind,
    LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_ENUMERATOR)
#undef LOCKWREN_EVENT_ENUMERATOR
};

#define LOCKWREN_EVENT_COUNT_ONE(Class, kind, ifaces) +1
inline constexpr std::size_t kEventKindCount = 0 LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_COUNT_ONE);
#undef LOCKWREN_EVENT_COUNT_ONE

// The "T" value of a kind ("createSecureCode") and its class name ("SecureCodeCreationEvent").
std::string_view eventKindName(EventKind kind);
std::string_view eventClassName(EventKind kind);

namespace detail {
template <class F, class... Args>
decltype(auto) invokeSkippingFirst(F&& f, int /*marker*/, const Args&... args)
{
    return std::forward<F>(f)(args...);
}
[[noreturn]] void unreachableEventKind();
} // namespace detail

// One class per kind. Fields are read through accessors named like the fields; `fields()` gives
// them all as an aggregate.
#define LOCKWREN_EVENT_MEMBER(type, name) event_field::type name;
#define LOCKWREN_EVENT_GETTER(type, name)                                                                    \
    const event_field::type& name() const                                                                    \
    {                                                                                                        \
        return fields_.name;                                                                                 \
    }
#define LOCKWREN_EVENT_ARGUMENT(type, name) , fields_.name
#define LOCKWREN_EVENT_CLASS(Class, kind, ifaces)                                                            \
    class Class final LOCKWREN_EVENT_IFACES_##ifaces {                                                       \
    public:                                                                                                  \
        static constexpr EventKind kKind = EventKind::kind;                                                  \
        static constexpr std::string_view kKindName = #kind;                                                 \
        static constexpr std::string_view kClassName = #Class;                                               \
        struct Fields {                                                                                      \
            LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_MEMBER) friend bool                                  \
            operator==(const Fields&, const Fields&) = default;                                              \
        };                                                                                                   \
        explicit Class(Fields fields) : fields_(std::move(fields)) {}                                        \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_GETTER) const Fields& fields() const { return fields_; } \
        /* Calls handler.kind(fields...) in field order. */                                                  \
        template <class Handler> decltype(auto) applyTo(Handler& handler) const                              \
        {                                                                                                    \
            return detail::invokeSkippingFirst(                                                              \
                [&handler](const auto&... args) -> decltype(auto) { return handler.kind(args...); },         \
                0 LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_ARGUMENT));                                    \
        }                                                                                                    \
        friend bool operator==(const Class& a, const Class& b) { return a.fields_ == b.fields_; }            \
        std::size_t hash() const;                                                                            \
                                                                                                             \
    private:                                                                                                 \
        Fields fields_;                                                                                      \
    };
LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_CLASS)
#undef LOCKWREN_EVENT_CLASS
#undef LOCKWREN_EVENT_ARGUMENT
#undef LOCKWREN_EVENT_GETTER
#undef LOCKWREN_EVENT_MEMBER

namespace detail {
template <class T>
concept EventKindClass = requires
{
    {
        T::kKind
        } -> std::convertible_to<EventKind>;
};
template <class F> using EventVisitResult = std::invoke_result_t<F&, const SecureCodeCreationEvent&>;
template <class Handler>
using EventWhenResult =
    decltype(std::declval<const SecureCodeCreationEvent&>().applyTo(std::declval<Handler&>()));
} // namespace detail

// The strict decoder's failure. For an unreadable "T" the key is "T", the class "LockWrenEvent"
// and the message exactly: Invalid union type "<value>"!
class EventDecodingError : public std::invalid_argument {
public:
    EventDecodingError(std::string key, std::string className, const std::string& message)
        : std::invalid_argument(message), key_(std::move(key)), className_(std::move(className))
    {}
    const std::string& key() const { return key_; }
    const std::string& className() const { return className_; }

private:
    std::string key_;
    std::string className_;
};

// Any one vault event: an immutable value (copies share the same fields).
class LockWrenEvent {
public:
    template <detail::EventKindClass Kind>
    LockWrenEvent(Kind event) // NOLINT(google-explicit-constructor): every kind is an event
        : kind_(Kind::kKind), data_(std::make_shared<const Kind>(std::move(event)))
    {}

    EventKind kind() const { return kind_; }
    std::string_view kindName() const { return eventKindName(kind_); }

    // The event as the kind class T, or as the group interface T (CreationEvent, EditionEvent,
    // InternetAccountHistoryEvent, ContactPasswordBackupEvent); nullptr when it is not one.
    template <class T> const T* as() const
    {
        return visit([](const auto& e) -> const T* {
            if constexpr (std::is_base_of_v<T, std::decay_t<decltype(e)>>)
                return &e;
            else
                return nullptr;
        });
    }
    template <class T> bool is() const { return as<T>() != nullptr; }
    // The same for a kind class, as a pointer that shares this event's value (and keeps it alive):
    // what is made of the event can hold its fields instead of copies.
    template <detail::EventKindClass Kind> std::shared_ptr<const Kind> shared() const
    {
        if (kind_ != Kind::kKind) return nullptr;
        return std::shared_ptr<const Kind>(data_, static_cast<const Kind*>(data_.get()));
    }

    // Exhaustive dispatch on the kind class: calls f(const Kind&). Every kind must be callable,
    // and every call must give the type that f gives for the first kind.
    template <class F> detail::EventVisitResult<F> visit(F&& f) const
    {
        using R = detail::EventVisitResult<F>;
        switch (kind_) {
#define LOCKWREN_EVENT_VISIT_CASE(Class, kind, ifaces)                                                       \
    case EventKind::kind:                                                                                    \
        return static_cast<R>(f(*static_cast<const Class*>(data_.get())));
            LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_VISIT_CASE)
#undef LOCKWREN_EVENT_VISIT_CASE
        }
        detail::unreachableEventKind();
    }

    // Exhaustive dispatch on the kind name: calls handler.<kindName>(fields...) with the kind's
    // fields in order (lists and JSON as read-only references). The handler needs one member
    // function per kind, each giving the same type.
    template <class Handler> detail::EventWhenResult<Handler> when(Handler&& handler) const
    {
        using R = detail::EventWhenResult<Handler>;
        return visit([&handler](const auto& e) -> R { return e.applyTo(handler); });
    }

    // Strict decoder: throws EventDecodingError when the object cannot be read as one of the
    // kinds. Keys that are not fields of the kind are ignored.
    static LockWrenEvent fromJson(const Json& object);
    // Safe decoder: never fails; whatever the strict decoder cannot read becomes an UnknownEvent
    // holding the object whole.
    static LockWrenEvent fromJsonSafe(const Json& object) noexcept;
    // Plain writer: fields in declaration order, nulls written, "T" last.
    Json toJson() const;
    // Safe writer, for every event stored or sent: an UnknownEvent gives back its content as
    // read, any other kind its plain form.
    Json toJsonSafe() const;

    // Same kind and equal fields (dates by instant and flag, JSON deeply, key order ignored).
    friend bool operator==(const LockWrenEvent& a, const LockWrenEvent& b);
    std::size_t hash() const;
    // Whether both are copies of one event (the same immutable value, not merely an equal one).
    bool isCopyOf(const LockWrenEvent& other) const
    {
        return data_ == other.data_;
    }

    // Diagnostics only: "LockWrenEvent.deleteFolder(elId: 1_3)". It holds field values, secrets
    // included, so it must never reach a log line or an error report.
    std::string toString() const;

private:
    EventKind kind_;
    std::shared_ptr<const void> data_;
};

} // namespace lockwren

template <> struct std::hash<lockwren::LockWrenEvent> {
    std::size_t operator()(const lockwren::LockWrenEvent& e) const { return e.hash(); }
};
