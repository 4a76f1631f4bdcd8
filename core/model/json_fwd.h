#pragma once

#include <nlohmann/json_fwd.hpp>

namespace lockwren {

// The model's JSON value; keeps the key order of what it reads and writes. Declared here without the
// full nlohmann header so that record headers stay light.
using Json = nlohmann::ordered_json;

}  // namespace lockwren
