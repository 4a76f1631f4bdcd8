#pragma once

// Record helpers for the values that come from the shared utilities: dates and JSON objects.

#include "core/model/record_support.h"
#include "core/utils/date_time.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lockwren::record_support {

// A string member holding a date text (with a zone: UTC; without: local time).
DateTime readDate(const Reader& read, std::string_view key);
// Equal dates (same instant, same kind) hash alike.
std::size_t hashDate(const DateTime& date);

// Item by item in order, each object deeply with key order ignored.
bool objectListsEqual(const std::vector<Json>& a, const std::vector<Json>& b);
std::size_t hashObjectList(const std::vector<Json>& objects);

} // namespace lockwren::record_support
