/*
 * Builds shared immutable JSON values and compares them by content; the list type checks its shape
 * before anything is stored.
 */
#include "core/utils/json_shared.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

namespace {

const std::shared_ptr<const Json>& nullJson()
{
    // Built once, on first use: default-constructed values share this allocation, and get() has a
    // real null to refer to.
    static const auto value = std::make_shared<const Json>();
    return value;
}

const std::shared_ptr<const Json>& emptyArray()
{
    static const auto value = std::make_shared<const Json>(Json::array());
    return value;
}

Json checkedObjectList(Json value)
{
    if (!value.is_array()) throw std::invalid_argument("Expected an array of JSON objects");
    // An empty array passes; a single non-object item, as in [{}, 1], rejects the whole list.
    for (const Json& item : value)
        if (!item.is_object()) throw std::invalid_argument("Expected an array of JSON objects");
    return value;
}

} // namespace

SharedJson::SharedJson() : value_(nullJson()) {}

SharedJson::SharedJson(Json value) : value_(std::make_shared<const Json>(std::move(value))) {}

bool operator==(const SharedJson& a, const SharedJson& b)
{
    // Copies share one pointer, so they compare equal without a walk over the tree.
    return a.value_ == b.value_ || jsonDeepEquals(*a.value_, *b.value_);
}

std::size_t SharedJson::hash() const
{
    return jsonHash(*value_);
}

JsonObjectList::JsonObjectList() : SharedJson(emptyArray()) {}

JsonObjectList::JsonObjectList(Json value) : SharedJson(checkedObjectList(std::move(value))) {}

} // namespace lockwren
