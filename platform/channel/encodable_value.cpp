#include "platform/channel/encodable_value.h"

#include <bit>

namespace lockwren::channel {

std::string_view EncodableValue::kindName() const
{
    static constexpr std::string_view kNames[] = {"null",   "bool",  "int32", "int64", "double",
                                                  "string", "bytes", "list",  "map"};
    return kNames[storage_.index()];
}

namespace {

// Doubles compare by their bit pattern, so that NaN keys still give maps a strict order and a
// decoded value always equals what was encoded.
std::uint64_t bitsOf(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

} // namespace

bool operator==(const EncodableValue& a, const EncodableValue& b)
{
    if (a.storage_.index() != b.storage_.index()) return false;
    if (const auto* x = a.getIf<double>()) return bitsOf(*x) == bitsOf(*b.getIf<double>());
    return a.storage_ == b.storage_;
}

bool operator<(const EncodableValue& a, const EncodableValue& b)
{
    // Orders first by kind, then by value, so that map keys of different kinds never collide.
    if (a.storage_.index() != b.storage_.index()) return a.storage_.index() < b.storage_.index();
    if (const auto* x = a.getIf<double>()) return bitsOf(*x) < bitsOf(*b.getIf<double>());
    return a.storage_ < b.storage_;
}

const EncodableValue* findInMap(const EncodableValue& value, std::string_view key)
{
    const auto* map = value.getIf<EncodableMap>();
    if (!map) return nullptr;
    const auto found = map->find(EncodableValue(key));
    return found == map->end() ? nullptr : &found->second;
}

} // namespace lockwren::channel
