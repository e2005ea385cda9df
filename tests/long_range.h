// Links through the two mates of read pairs: each first-mate site with each
// second-mate site, under the key chromosome:first-mate site:second-mate site.
#pragma once
#include "chromosome_reads.h"
#include "read_pair_record.h"
#include "tally.h"

namespace linkphase {

using namespace phasing;

keyed_tallies get_long_range(const chromosome_reads& reads, const ref_name_map& ref_names);
// The same over records given as maps from read name.
keyed_tallies get_long_range(const sample_reads& reads, const ref_name_map& ref_names);

}  // namespace linkphase
