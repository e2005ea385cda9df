#include "block_walk.h"

#include <algorithm>
#include <charconv>

#include "numbers.h"

namespace blockphase {

namespace {

struct walk_state {
    const site_list& sites;
    uint32_t max_distance;     // read as unsigned
    uint32_t max_block_sites;  // read as unsigned
    int64_t block_start = 0;
    int64_t current_site = 1;
    collected_block block;
};

// Position of `to` minus position of `from`, in 32-bit arithmetic, read as unsigned.
uint32_t distance(const site_list& sites, int64_t from, int64_t to) {
    return static_cast<uint32_t>(
        wrap32(static_cast<int64_t>(site_position(sites, to)) - site_position(sites, from)));
}

void append_site(walk_state& walk, int64_t site) {
    const int32_t position = site_position(walk.sites, site);
    walk.block.positions.push_back(position);
    char text[16] = {':'};
    const auto end = std::to_chars(text + 1, text + sizeof text, position).ptr;
    walk.block.key.append(text, static_cast<size_t>(end - text));
}

// The block of the two sites `first` and `first` + 1; the walk goes on after them.
void start_pair(walk_state& walk, int64_t first) {
    walk.block.positions.clear();
    walk.block.key = site_chromosome(walk.sites, first + 1);
    walk.block_start = first;
    append_site(walk, first);
    append_site(walk, first + 1);
    walk.current_site = first + 2;
}

// After a collect: the first pair from site `from` on whose sites are at
// most max_distance apart starts the next block.
void re_anchor(walk_state& walk, int64_t from) {
    int64_t b = from;
    while (distance(walk.sites, b, b + 1) > walk.max_distance) ++b;
    start_pair(walk, b);
}

}  // namespace

void walk_blocks(const site_list& sites, const reference_lookup& reference_id,
                 int32_t max_distance, int32_t max_block_sites, const block_handler& handle) {
    walk_state walk{sites, static_cast<uint32_t>(max_distance),
                    static_cast<uint32_t>(max_block_sites), 0, 1, collected_block()};
    const int64_t count = site_count(sites);
    // Room for a full block, bounded by the number of sites: the limit may
    // read as a huge number.
    walk.block.positions.reserve(static_cast<size_t>(
        std::min<int64_t>(walk.max_block_sites, count + 2)));
    walk.block.key = site_chromosome(sites, 1);
    append_site(walk, 0);
    unsigned pool_turn = 0;

    auto collect = [&](int32_t ref_id, int64_t site) {
        walk.block.ref_id = ref_id;
        walk.block.pool = pool_turn;
        walk.block.site = site;
        walk.block.key_site = walk.block_start + 1;
        handle(walk.block);
        pool_turn = (pool_turn + 1) % 4;
    };

    while (walk.current_site < count) {
        const int64_t i = walk.current_site;
        if (!same_chromosome(sites, i, i + 1)) {
            // Chromosome change: the open block is dropped and site i joins none.
            start_pair(walk, i + 1);
            continue;
        }
        const int32_t ref_id = reference_id(i);
        const uint32_t size = static_cast<uint32_t>(walk.block.positions.size());
        const uint32_t d = distance(sites, walk.block_start, i);
        if (size == 2 && distance(sites, walk.block_start, i + 1) > walk.max_distance) {
            // A: the pair is closed by the site after the current one.
            collect(ref_id, i);
            re_anchor(walk, i);
        } else if (d < walk.max_distance && size < walk.max_block_sites) {
            // B: the block grows.
            append_site(walk, i);
            walk.current_site = i + 1;
        } else if (d > walk.max_distance && size <= walk.max_block_sites) {
            // C: closed by distance.
            collect(ref_id, i);
            re_anchor(walk, i);
        } else if (d < walk.max_distance && size == walk.max_block_sites) {
            // D: full; the next block starts at the block's second site.
            collect(ref_id, i);
            re_anchor(walk, walk.block_start + 1);
        } else {
            // Exactly at the limit, or a block larger than the limit: passed over.
            walk.current_site = i + 1;
        }
    }
}

}  // namespace blockphase
