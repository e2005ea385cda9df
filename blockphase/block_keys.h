// Block keys that come again later in the walk: a key's last block takes its
// tallies, the earlier ones are passed over.
#pragma once
#include <vector>

#include "block_walk.h"

namespace blockphase {

// By block (in walk order), whether a later block has the same key.
std::vector<bool> superseded_blocks(const std::vector<collected_block>& blocks);

}  // namespace blockphase
