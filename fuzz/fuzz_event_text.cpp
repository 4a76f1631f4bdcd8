// Fuzzes the event reader that reads straight from the text against the general reading (the
// linear-time JSON parser, then the safe decoder). Checks: whatever it reads, the general reading
// accepts too and gives the same event, written back the same way.
//
// Seeds: fuzz/corpus/event/ (the event decoder's seeds serve here as well):
//   build/fuzz/fuzz/fuzz_event_text -max_total_time=60 fuzz/corpus/event
#include "core/model/events/event_text_reader.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto direct = lockwren::readPlainEventText(text);
    if (!direct) return 0;
    lockwren::Json value;
    try {
        value = lockwren::parseJson(text);
    } catch (const lockwren::JsonReadError&) {
        check(false); // read directly, refused by the parser
    }
    const auto general = lockwren::LockWrenEvent::fromJsonSafe(value);
    check(general.kind() != lockwren::EventKind::unknownEvent);
    check(*direct == general);
    check(direct->toJsonSafe().dump() == general.toJsonSafe().dump());
    return 0;
}
