// Reads of one sample at one block: the alignments that a region query at
// the block's first site yields, kept per read key and handed to the tally.
#pragma once
#include <api/BamAlignment.h>

#include <cstdint>
#include <vector>

#include "bam_reader.h"
#include "paired_reads.h"
#include "tally.h"

namespace blockphase {

// Queries `reader` at the block's first site and returns the block tally
// (which may shorten `positions` for sample 0). A reference id of -1 or a
// first site below 1 gives "NN" = 0 without touching the reader.
tally collect_haplotype(bam_reader& reader, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index);

// The same over the alignments a query has yielded: "NN" = 0 when none is
// retained, the block tally otherwise.
tally tally_alignments(const std::vector<BamTools::BamAlignment>& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index);

// Alignments without an insertion that start at most `max_distance` from
// `first_site`: mapped ones closer than the limit under their Name; second
// mates that are unmapped or exactly at the limit under Name + "_2". A later
// alignment under the same key replaces the earlier one.
read_record_map retain_alignments(const std::vector<BamTools::BamAlignment>& alignments,
                                  int32_t first_site, int32_t max_distance);

}  // namespace blockphase
