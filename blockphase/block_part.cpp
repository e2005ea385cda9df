#include "block_part.h"

#include "block_reads.h"

namespace blockphase {

part_blocks select_part_blocks(std::vector<collected_block> blocks, const run_start& run) {
    // A block belongs to the chromosome named in its key: the one of its
    // second site, whose place in the walk only grows from block to block.
    std::vector<bool> in_part(blocks.size());
    size_t end = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const size_t key_site = static_cast<size_t>(blocks[b].key_site);
        in_part[b] = run.part.holds(run.sites.chromosome_ids[key_site]);
        if (in_part[b]) end = b + 1;
    }
    part_blocks part;
    part.queries.reserve(end);
    bool every_block = end == blocks.size();
    for (size_t b = 0; b < end; ++b) {
        const collected_block& block = blocks[b];
        if (queries_a_reader(block.ref_id, block.positions))
            part.queries.push_back({static_cast<uint8_t>(block.pool), block.ref_id,
                                    block.positions.front(), !in_part[b]});
        every_block = every_block && in_part[b];
    }
    // A whole run (or a part of every chromosome) takes every block as it is.
    if (every_block) {
        part.blocks = std::move(blocks);
        return part;
    }
    part.blocks.reserve(end);
    for (size_t b = 0; b < end; ++b)
        if (in_part[b]) part.blocks.push_back(std::move(blocks[b]));
    return part;
}

}  // namespace blockphase
