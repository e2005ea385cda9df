// The read filters a user may ask for: a least mapping quality and flag bits
// that leave a read out. Both are off by default. A read left out is still
// read and still ends a region for the reader that meets it; it is only not
// counted.
#pragma once
#include <cstdint>

namespace phasing {

struct read_filter {
    int32_t min_mapq = 0;         // leave out reads whose mapping quality is below this
    uint32_t exclude_flags = 0;   // leave out reads with any of these flag bits
};

enum class read_verdict { kept, low_mapq, excluded_flags };

// What the filter says of a read with this FLAG and mapping quality; the
// flag test comes first.
inline read_verdict filter_read(uint32_t flag, int32_t mapping_quality, const read_filter& filter) {
    if ((flag & filter.exclude_flags) != 0) return read_verdict::excluded_flags;
    if (mapping_quality < filter.min_mapq) return read_verdict::low_mapq;
    return read_verdict::kept;
}

}  // namespace phasing
