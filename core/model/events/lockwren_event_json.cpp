// The JSON form of events: the plain and the safe writer, the strict and the safe decoder.
#include "core/model/events/event_text_reader.h"
#include "core/model/events/lockwren_event.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace lockwren {

namespace {

// Writing one field value.
Json fieldJson(const std::string& v)
{
    return v;
}
Json fieldJson(const std::optional<std::string>& v)
{
    // Both arms are spelled as `Json` to give the conditional one type. An absent text is written
    // as an explicit null, so the key stays in the object.
    return v ? Json(*v) : Json(nullptr);
}
Json fieldJson(std::int64_t v)
{
    return v;
}
Json fieldJson(const DateTime& v)
{
    return v.toIsoString();
}
Json fieldJson(const std::vector<std::string>& v)
{
    return v;
}
Json fieldJson(const SharedJson& v)
{
    return v.get();
}

// Reading one field value; throws JsonReadError (the message names the key, never the value).
template <class T> T readField(const Json& object, std::string_view key);

template <> std::string readField<std::string>(const Json& object, std::string_view key)
{
    return readJsonText(object, key);
}

template <>
std::optional<std::string> readField<std::optional<std::string>>(const Json& object, std::string_view key)
{
    return readJsonOptionalText(object, key);
}

template <> std::int64_t readField<std::int64_t>(const Json& object, std::string_view key)
{
    return readJsonInt64(object, key);
}

template <> DateTime readField<DateTime>(const Json& object, std::string_view key)
{
    const std::string text = readJsonText(object, key);
    // The parser's own exception is turned into a `JsonReadError`, the one type `readEventField`
    // converts, and its message is dropped in favour of one that names just the key.
    try {
        return DateTime::parse(text);
    } catch (const std::invalid_argument&) {
        throw JsonReadError("Member \"" + std::string(key) + "\": expected a date");
    }
}

template <>
std::vector<std::string> readField<std::vector<std::string>>(const Json& object, std::string_view key)
{
    return readJsonTextList(object, key);
}

template <> JsonObjectList readField<JsonObjectList>(const Json& object, std::string_view key)
{
    const Json* v = jsonFind(object, key);
    const auto fail = [key] {
        throw JsonReadError("Member \"" + std::string(key) + "\": expected an array of objects");
    };
    // `fail` always throws, so the loop below never sees a null pointer. A missing key and a value
    // that is not an array give the same error.
    if (v == nullptr || !v->is_array()) fail();
    // One wrong item rejects the whole list: [{}, 3] fails at the 3, while an empty array passes.
    for (const Json& item : *v)
        if (!item.is_object()) fail();
    return JsonObjectList(*v);
}

template <> SharedJson readField<SharedJson>(const Json& object, std::string_view key)
{
    const Json* v = jsonFind(object, key);
    if (v == nullptr || !v->is_object())
        throw JsonReadError("Member \"" + std::string(key) + "\": expected an object");
    return SharedJson(*v);
}

template <class T> T readEventField(const Json& object, std::string_view key, std::string_view className)
{
    // Adds the key and the kind's class name to a read failure. Exceptions of other types pass
    // through unchanged.
    try {
        return readField<T>(object, key);
    } catch (const JsonReadError& e) {
        throw EventDecodingError(std::string(key), std::string(className), e.what());
    }
}

// The key is the field's name as the table spells it, the same spelling the decoder looks up, so
// renaming a field changes the stored form.
#define LOCKWREN_EVENT_WRITE_FIELD(type, name) out.emplace(#name, fieldJson(e.name()));
#define LOCKWREN_EVENT_WRITE_KIND(Class, kind, ifaces)                                                       \
    [[maybe_unused]] void writeFields([[maybe_unused]] Json& out, [[maybe_unused]] const Class& e)           \
    {                                                                                                        \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_WRITE_FIELD)                                             \
    }
LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_WRITE_KIND)
#undef LOCKWREN_EVENT_WRITE_KIND
#undef LOCKWREN_EVENT_WRITE_FIELD

[[noreturn]] void failUnionType(const Json* t)
{
    std::string value;
    // A missing "T" and a null one both read as null. A text goes in as it is and other values as
    // JSON, so a "T" of 7 gives: Invalid union type "7"!
    if (t == nullptr || t->is_null())
        value = "null";
    else if (t->is_string())
        value = t->get_ref<const std::string&>();
    else
        value = t->dump(-1, ' ', false, Json::error_handler_t::replace);
    throw EventDecodingError("T", "LockWrenEvent", "Invalid union type \"" + value + "\"!");
}

} // namespace

// The reverse of `eventKindName`, by exact match; nullopt for a name that no kind has.
std::optional<EventKind> eventKindNamed(std::string_view name)
{
    // Built once, on the first call, and never freed, so lookups still work while other statics
    // are being destroyed. The keys are views of string literals, which live as long as the
    // program.
    static const auto* const kinds = [] {
        auto* m = new std::unordered_map<std::string_view, EventKind>();
        for (std::size_t i = 0; i < kEventKindCount; ++i) {
            const auto kind = static_cast<EventKind>(i);
            m->emplace(eventKindName(kind), kind);
        }
        return m;
    }();
    const auto found = kinds->find(name);
    if (found == kinds->end()) return std::nullopt;
    return found->second;
}

LockWrenEvent LockWrenEvent::fromJson(const Json& object)
{
    const Json* t = jsonFind(object, "T");
    // Both ways of failing, a "T" that is not text and a text that names no kind, report through
    // `failUnionType`.
    if (t == nullptr || !t->is_string()) failUnionType(t);
    const auto kind = eventKindNamed(t->get_ref<const std::string&>());
    if (!kind) failUnionType(t);

    switch (*kind) {
// Takes `kClassName` and `fields` from the case it expands in. Fields are read in table order, so
// the first unreadable one is the one reported.
#define LOCKWREN_EVENT_READ_FIELD(type, name)                                                                \
    fields.name = readEventField<event_field::type>(object, #name, kClassName);
// Each case has its own scope, because the type of `fields` differs by kind. The returned class
// converts implicitly to `LockWrenEvent`.
#define LOCKWREN_EVENT_DECODE_CASE(Class, kind, ifaces)                                                      \
    case EventKind::kind: {                                                                                  \
        [[maybe_unused]] constexpr std::string_view kClassName = #Class;                                     \
        Class::Fields fields;                                                                                \
        LOCKWREN_EVENT_FIELDS_##kind(LOCKWREN_EVENT_READ_FIELD) return Class(std::move(fields));             \
    }
        LOCKWREN_EVENT_KINDS(LOCKWREN_EVENT_DECODE_CASE)
#undef LOCKWREN_EVENT_DECODE_CASE
#undef LOCKWREN_EVENT_READ_FIELD
    }
    detail::unreachableEventKind();
}

// An object whose "T" is 7 makes `fromJson` throw, becomes an `UnknownEvent`, and comes back from
// `toJsonSafe` as the same object.
LockWrenEvent LockWrenEvent::fromJsonSafe(const Json& object) noexcept
{
    try {
        return fromJson(object);
    } catch (...) {
        // Whatever went wrong (our readers or the JSON library), the object is kept whole.
        return UnknownEvent({.content = object});
    }
}

Json LockWrenEvent::toJson() const
{
    Json out = Json::object();
    visit([&out](const auto& e) { writeFields(out, e); });
    // "T" is what `fromJson` dispatches on; without it the written object could not be read back
    // as its kind.
    out.emplace("T", kindName());
    return out;
}

Json LockWrenEvent::toJsonSafe() const
{
    // The plain form would nest the original object under "content". Returning the content itself
    // keeps an event this code cannot read unchanged when it is stored again.
    if (const auto* unknown = as<UnknownEvent>()) return unknown->content().get();
    return toJson();
}

} // namespace lockwren
