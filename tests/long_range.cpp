/*
 * Turns records held as maps into chromosome_reads and leaves the linking to the other overload.
 */
#include "long_range.h"

namespace linkphase {

keyed_tallies get_long_range(const sample_reads& reads, const ref_name_map& ref_names) {
    return get_long_range(chromosome_reads_of(reads), ref_names);
}

}  // namespace linkphase
