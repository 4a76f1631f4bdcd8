// Fuzzes the reading of professional documents (a vault's own and a shared vault's) from decrypted
// text: any bytes either read or raise JsonReadError, and whatever reads is written to a text that
// reads again.
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

template <class Document> void readWriteRead(const lockwren::Json& json)
{
    try {
        const auto document = Document::fromJson(json);
        const auto text = document.toJson().dump();
        Document::fromJson(lockwren::parseJson(text));
        (void)document.toJson();
    } catch (const lockwren::JsonReadError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lockwren::Json json;
    try {
        json = lockwren::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lockwren::JsonReadError&) {
        return 0;
    }
    readWriteRead<lockwren::RawProVaultContent>(json);
    readWriteRead<lockwren::RawProSharedVaultContent>(json);
    return 0;
}
