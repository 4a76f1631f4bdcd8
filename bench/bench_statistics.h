#pragma once

#include <algorithm>
#include <vector>

namespace lockwren::bench {

// The middle of the values (the upper of the two middles for an even count); 0 for none.
inline double p50(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace lockwren::bench
