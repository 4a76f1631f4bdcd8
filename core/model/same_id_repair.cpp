#include "core/model/same_id_repair.h"

#include <unordered_map>

namespace lockwren {

namespace {

// Identifiers are compared as exact texts. `withId` rebuilds a record under a new identifier, every
// other field unchanged.
template <typename Record, typename WithId>
std::vector<Record> fixSameId(const std::vector<Record>& records, const NextElementID& next, WithId withId)
{
    std::vector<Record> result;
    result.reserve(records.size());
    // Seen identifier -> position of the first record kept under it. Fresh identifiers are not added.
    std::unordered_map<std::string, std::size_t> kept;
    for (const Record& record : records) {
        const auto [it, firstTime] = kept.try_emplace(record.id(), result.size());
        if (firstTime) {
            result.push_back(record);
        } else if (!(record == result[it->second])) {
            result.push_back(withId(record, next()));
        }
        // An exact copy of the kept record carries nothing new and is dropped.
    }
    return result;
}

} // namespace

std::vector<InternetAccountDTO>
fixSameIdInInternetAccountList(const std::vector<InternetAccountDTO>& accounts, const NextElementID& next)
{
    return fixSameId(accounts, next, [](const InternetAccountDTO& a, std::string id) {
        return InternetAccountDTO(std::move(id), a.parentID(), a.name(), a.urls(), a.login(), a.password(),
                                  a.note(), a.totp());
    });
}

std::vector<SecureCodeDTO> fixSameIdInSecureCodeList(const std::vector<SecureCodeDTO>& codes,
                                                     const NextElementID& next)
{
    return fixSameId(codes, next, [](const SecureCodeDTO& c, std::string id) {
        return SecureCodeDTO(std::move(id), c.parentID(), c.name(), c.code(), c.note());
    });
}

} // namespace lockwren
