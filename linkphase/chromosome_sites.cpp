#include "chromosome_sites.h"

#include <climits>
#include <unordered_map>

namespace linkphase {

chromosome_sites chromosome_sites_of(const std::vector<site_pair>& pairs) {
    chromosome_sites sites;
    std::unordered_map<int32_t, uint32_t> slot_of;
    const auto slot = [&](int32_t position, uint32_t pair) {
        const auto found = slot_of.emplace(position, static_cast<uint32_t>(sites.positions.size()));
        if (found.second) {
            sites.positions.push_back(position);
            sites.last_use.push_back(pair);
        }
        sites.last_use[found.first->second] = pair;
        return found.first->second;
    };
    const size_t count = pairs.size();
    sites.first_slot.resize(count);
    sites.second_slot.resize(count);
    for (size_t i = 0; i < count; ++i) {
        sites.first_slot[i] = slot(pairs[i].first, static_cast<uint32_t>(i));
        sites.second_slot[i] = slot(pairs[i].second, static_cast<uint32_t>(i));
    }
    sites.superseded.assign(count, false);
    std::unordered_map<uint64_t, size_t> last_of_key;
    for (size_t i = count; i-- > 0;) {
        const uint64_t key = (static_cast<uint64_t>(sites.first_slot[i]) << 32) | sites.second_slot[i];
        if (!last_of_key.emplace(key, i).second) sites.superseded[i] = true;
    }
    sites.least_first_from.assign(count + 1, INT32_MAX);
    for (size_t i = count; i-- > 0;) {
        int32_t least = sites.least_first_from[i + 1];
        if (pairs[i].queried && pairs[i].first < least) least = pairs[i].first;
        sites.least_first_from[i] = least;
    }
    return sites;
}

}  // namespace linkphase
