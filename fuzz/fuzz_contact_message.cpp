// Fuzzes the readers of what trusted contacts send each other: the message union, the invitation's
// data and the data-backup payloads, with any JSON text.
// Checks: a reader fails only with its own errors; what it reads is written in a form that reads
// back into the same value.
//
// Seeds: fuzz/corpus/contact_message/.
#include "core/features/trusted_contacts/data_backup_records.h"
#include "core/features/trusted_contacts/trusted_contact_message.h"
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

template <class Record, class Read> void roundTrip(const lockwren::Json& json, Read read)
{
    try {
        const Record value = read(json);
        check(read(lockwren::parseJson(value.toJson().dump())) == value);
    } catch (const lockwren::JsonReadError&) {
    } catch (const lockwren::EventDecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lockwren::Json json;
    try {
        json = lockwren::parseJson(text, lockwren::kMaxReceivedJsonDepth);
    } catch (const lockwren::JsonReadError&) {
        return 0;
    }
    roundTrip<lockwren::TrustedContactMessage>(
        json, [](const lockwren::Json& j) { return lockwren::TrustedContactMessage::fromJson(j); });
    roundTrip<lockwren::TrustedContactData>(
        json, [](const lockwren::Json& j) { return lockwren::TrustedContactData::fromJson(j); });
    roundTrip<lockwren::DataBackupToEncrypt>(
        json, [](const lockwren::Json& j) { return lockwren::DataBackupToEncrypt::fromJson(j); });
    roundTrip<lockwren::DataBackupToRestore>(
        json, [](const lockwren::Json& j) { return lockwren::DataBackupToRestore::fromJson(j); });
    return 0;
}
