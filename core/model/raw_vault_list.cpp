/*
 * Reads, writes, hashes and prints the list of vaults together with the index counter. Three small
 * templates handle both kinds of description, relying only on each one's fromJson, toJson and
 * toString. The personal and professional lists stay separate throughout, and their order is kept
 * in both directions.
 */
#include "core/model/raw_vault_list.h"

#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {

constexpr std::string_view kRawVaultListName = "RawVaultList";

// Reads the array under key in order, and one bad item fails the whole list instead of being
// skipped. The array is used by reference, so the JSON behind read must stay alive during the
// call.
template <typename Description>
std::vector<Description> readList(const rs::Reader& read, std::string_view key)
{
    const Json& items = read.array(key);
    std::vector<Description> list;
    list.reserve(items.size());
    for (const Json& item : items) {
        // Checked here so that the message names this record and the list key, for example:
        // RawVaultList: "proVaultList" must be an array of objects. Errors inside an item come
        // from the description's own reader.
        if (!item.is_object()) read.fail(key, "an array of objects");
        list.push_back(Description::fromJson(item));
    }
    return list;
}

// An empty list gives an empty array, not null, which readList needs because it accepts nothing
// but an array.
template <typename Description> Json writeList(const std::vector<Description>& list)
{
    Json items = Json::array();
    for (const auto& description : list)
        items.push_back(description.toJson());
    return items;
}

// Gives [] for no items and [a, b] for two.
template <typename Description> std::string listText(const std::vector<Description>& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += list[i].toString();
    }
    return out + "]";
}

} // namespace

RawVaultList::RawVaultList(std::int64_t nextVaultIndex,
                           std::vector<PersoVaultPublicDescription> persoVaultList,
                           std::vector<ProVaultPublicDescription> proVaultList)
    : nextVaultIndex_(nextVaultIndex), persoVaultList_(std::move(persoVaultList)),
      proVaultList_(std::move(proVaultList))
{}

RawVaultList RawVaultList::initial()
{
    return RawVaultList(1, {}, {});
}

RawVaultList RawVaultList::fromJson(const Json& json)
{
    const rs::Reader read(json, kRawVaultListName);
    return RawVaultList{read.integer("nextVaultIndex"),
                        readList<PersoVaultPublicDescription>(read, "persoVaultList"),
                        readList<ProVaultPublicDescription>(read, "proVaultList")};
}

Json RawVaultList::toJson() const
{
    Json json = Json::object();
    json["nextVaultIndex"] = nextVaultIndex_;
    json["persoVaultList"] = writeList(persoVaultList_);
    json["proVaultList"] = writeList(proVaultList_);
    return json;
}

std::size_t RawVaultList::hash() const
{
    std::size_t seed = rs::hashText(kRawVaultListName);
    rs::combineValue(seed, nextVaultIndex_);
    // Each size goes in before its items to mark where a list ends: one vault in each list feeds
    // 1, a, 1, b, while two in the first feed 2, a, b, 0.
    rs::combine(seed, persoVaultList_.size());
    for (const auto& description : persoVaultList_)
        rs::combine(seed, description.hash());
    rs::combine(seed, proVaultList_.size());
    for (const auto& description : proVaultList_)
        rs::combine(seed, description.hash());
    return seed;
}

std::string RawVaultList::toString() const
{
    return std::string(kRawVaultListName) + "(nextVaultIndex: " + std::to_string(nextVaultIndex_) +
           ", persoVaultList: " + listText(persoVaultList_) + ", proVaultList: " + listText(proVaultList_) +
           ")";
}

std::ostream& operator<<(std::ostream& out, const RawVaultList& list)
{
    return out << list.toString();
}

} // namespace lockwren
