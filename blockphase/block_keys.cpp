#include "block_keys.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace blockphase {

std::vector<bool> superseded_blocks(const std::vector<collected_block>& blocks) {
    // Blocks sorted by the hash of their key, later blocks first among equal
    // hashes: within a run of one hash, the first block of each key is its
    // last in the walk, and the others are superseded.
    struct entry {
        size_t hash;
        size_t block;
    };
    std::vector<entry> entries(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
        entries[b] = {std::hash<std::string>()(blocks[b].key), b};
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.block > b.block;
    });
    std::vector<bool> superseded(blocks.size(), false);
    std::vector<size_t> keys_of_hash;  // the last block of each key of one hash
    for (size_t run = 0; run < entries.size();) {
        keys_of_hash.assign(1, entries[run].block);
        size_t k = run + 1;
        for (; k < entries.size() && entries[k].hash == entries[run].hash; ++k) {
            const size_t block = entries[k].block;
            const auto same_key = [&](size_t later) { return blocks[later].key == blocks[block].key; };
            if (std::any_of(keys_of_hash.begin(), keys_of_hash.end(), same_key))
                superseded[block] = true;
            else
                keys_of_hash.push_back(block);
        }
        run = k;
    }
    return superseded;
}

}  // namespace blockphase
