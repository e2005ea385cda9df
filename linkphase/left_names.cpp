#include "left_names.h"

#include <algorithm>

namespace linkphase {

namespace {

constexpr unsigned part_bits = 14;

size_t part_of(uint64_t hash) { return static_cast<size_t>(hash >> (64 - part_bits)); }
uint32_t fingerprint_of(uint64_t hash) { return static_cast<uint32_t>(hash >> (32 - part_bits)); }

}  // namespace

bool may_have_left(const left_names& names, uint64_t hash) {
    if (names.parts.empty()) return false;
    const std::vector<uint32_t>& part = names.parts[part_of(hash)];
    return std::binary_search(part.begin(), part.end(), fingerprint_of(hash));
}

void add_left_name(left_names& names, uint64_t hash) {
    if (names.parts.empty()) names.parts.resize(size_t{1} << part_bits);
    std::vector<uint32_t>& part = names.parts[part_of(hash)];
    const uint32_t fingerprint = fingerprint_of(hash);
    const auto at = std::lower_bound(part.begin(), part.end(), fingerprint);
    if (at != part.end() && *at == fingerprint) return;
    if (part.size() == part.capacity()) {
        const size_t index = static_cast<size_t>(at - part.begin());
        // Grown by a quarter: the parts together hold one entry for every
        // read of the chromosome that left, and their spare room counts too.
        part.reserve(part.size() + std::max<size_t>(4, part.size() / 4));
        part.insert(part.begin() + static_cast<std::ptrdiff_t>(index), fingerprint);
    } else {
        part.insert(at, fingerprint);
    }
    ++names.count;
}

}  // namespace linkphase
