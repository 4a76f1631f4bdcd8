/*
 * Gives the event union its names, hashes, equality and diagnostic text by expanding the kind
 * table again and again. Each table field goes to the `hashField` or `appendValue` overload that
 * fits its C++ type, so a new field type needs both before this compiles. The functions of
 * `LockWrenEvent` go through `visit` to reach the code generated for the concrete kind.
 */
#include "core/model/events/lockwren_event.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace lockwren {

namespace {

// Built from the same table as `EventKind`, whose enumerators count up from 0, so entry i belongs
// to the enumerator with value i.
constexpr std::string_view kKindNames[] = {
#define LOCKWREN_EVENT_KIND_NAME(Class, kind, ifaces) #kind,
    LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_KIND_NAME)
#undef LOCKWREN_EVENT_KIND_NAME
};

constexpr std::string_view kClassNames[] = {
#define LOCKWREN_EVENT_CLASS_NAME(Class, kind, ifaces) #Class,
    LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_CLASS_NAME)
#undef LOCKWREN_EVENT_CLASS_NAME
};

// Adding or removing a table row stops the build here until the number is changed too.
static_assert(std::size(kKindNames) == 65, "the union has 65 kinds");

std::size_t hashField(const std::string& v)
{
    return std::hash<std::string>{}(v);
}
std::size_t hashField(const std::optional<std::string>& v)
{
    // Mixing in the 1 sets a present text apart from an absent one, which hashes to 0.
    return v ? hashCombine(1, hashField(*v)) : 0;
}
std::size_t hashField(std::int64_t v)
{
    return std::hash<std::int64_t>{}(v);
}
std::size_t hashField(const DateTime& v)
{
    return v.hash();
}
std::size_t hashField(const SharedJson& v)
{
    return v.hash();
}
std::size_t hashField(const std::vector<std::string>& v)
{
    // Starts from the length, so an empty list hashes to 0 and every item is then mixed in.
    std::size_t h = v.size();
    for (const auto& item : v)
        h = hashCombine(h, hashField(item));
    return h;
}

void appendValue(std::string& out, const std::string& v)
{
    out += v;
}
void appendValue(std::string& out, const std::optional<std::string>& v)
{
    out += v ? *v : "null";
}
void appendValue(std::string& out, std::int64_t v)
{
    out += std::to_string(v);
}
void appendValue(std::string& out, const DateTime& v)
{
    out += v.toIsoString();
}
void appendValue(std::string& out, const SharedJson& v)
{
    // The `replace` handler swaps invalid UTF-8 for a replacement character; the default handler
    // would throw.
    out += v.get().dump(-1, ' ', false, Json::error_handler_t::replace);
}
void appendValue(std::string& out, const std::vector<std::string>& v)
{
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ", ";
        out += v[i];
    }
    out += ']';
}

// Relies on the `out`, `e` and `first` of the function it expands in. The separator goes before
// each field but the first: "elId: 1_3, name: Bank".
#define LOCKWREN_EVENT_TEXT_FIELD(type, name)                                                                \
    out += first ? "" : ", ";                                                                                \
    first = false;                                                                                           \
    out += #name ": ";                                                                                       \
    appendValue(out, e.name());
#define LOCKWREN_EVENT_TEXT_KIND(Class, kind, ifaces)                                                        \
    [[maybe_unused]] void appendFields([[maybe_unused]] std::string& out, [[maybe_unused]] const Class& e)   \
    {                                                                                                        \
        [[maybe_unused]] bool first = true;                                                                  \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_TEXT_FIELD)                                              \
    }
LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_TEXT_KIND)
#undef LOCKWREN_EVENT_TEXT_KIND
#undef LOCKWREN_EVENT_TEXT_FIELD

} // namespace

std::string_view eventKindName(EventKind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view eventClassName(EventKind kind)
{
    return kClassNames[static_cast<std::size_t>(kind)];
}

void detail::unreachableEventKind()
{
    std::abort();
}

#define LOCKWREN_EVENT_HASH_FIELD(type, name) h = hashCombine(h, hashField(fields_.name));
// Starting from the kind keeps two kinds with the same field values from hashing alike by
// construction.
#define LOCKWREN_EVENT_HASH_KIND(Class, kind, ifaces)                                                        \
    std::size_t Class::hash() const                                                                          \
    {                                                                                                        \
        std::size_t h = static_cast<std::size_t>(kKind);                                                     \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_HASH_FIELD) return h;                                    \
    }
LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_HASH_KIND)
#undef LOCKWREN_EVENT_HASH_KIND
#undef LOCKWREN_EVENT_HASH_FIELD

bool operator==(const LockWrenEvent& a, const LockWrenEvent& b)
{
    if (a.kind_ != b.kind_) return false;
    // Copies share one value, so they compare equal without a look at the fields.
    if (a.data_ == b.data_) return true;
    return a.visit([&b](const auto& left) {
        using Kind = std::decay_t<decltype(left)>;
        // The cast from `void` is valid only because the kinds were found equal above: `left` has
        // the class of `a`, and `b` must hold the same one.
        return left == *static_cast<const Kind*>(b.data_.get());
    });
}

std::size_t LockWrenEvent::hash() const
{
    return visit([](const auto& e) { return e.hash(); });
}

std::string LockWrenEvent::toString() const
{
    std::string out = "LockWrenEvent.";
    out += kindName();
    out += '(';
    // Overload resolution picks the `appendFields` of the concrete class; a kind without fields
    // leaves the parentheses empty.
    visit([&out](const auto& e) { appendFields(out, e); });
    out += ')';
    return out;
}

} // namespace lockwren
