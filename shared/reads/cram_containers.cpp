/*
 * Turns the text lines of a gzip-compressed index into one entry per container, then into a
 * running maximum of how far the records reach. Lines that share a container offset are merged
 * into one entry. A line that breaks the expected form or order rejects the whole index, so no
 * partial result is returned. The lookup is a binary search that relies on the running maximum
 * never falling.
 */
#include "cram_containers.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace phasing {

namespace {

// One line of the index: reference, 1-based start, span, container offset,
// slice offset, slice size.
struct index_line {
    long long values[6];
};

bool parse_line(const char* text, index_line& line) {
    const char* at = text;
    for (int field = 0; field < 6; ++field) {
        char* end = nullptr;
        // strtoll reports an overflowing number only through errno, which it leaves alone on
        // success.
        errno = 0;
        line.values[field] = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) return false;
        if (*end != (field == 5 ? '\n' : '\t') && !(field == 5 && *end == '\0')) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

// Writes `open_error` only when opening fails, so a caller that presets it to 0 can tell that from
// an index that does not fit.
std::optional<cram_containers> load_cram_containers(const std::string& index_path,
                                                    int32_t references, uint64_t cram_size,
                                                    int* open_error) {
    errno = 0;
    gzFile in = gzopen(index_path.c_str(), "rb");
    if (!in) {
        if (open_error) *open_error = errno;
        return std::nullopt;
    }
    cram_containers index;
    index.path = index_path;
    char text[512];
    bool sound = true;
    while (sound && gzgets(in, text, sizeof text)) {
        index_line line;
        if (!parse_line(text, line)) {
            sound = false;
            break;
        }
        const long long ref = line.values[0];
        const long long start = line.values[1];
        const long long span = line.values[2];
        const long long offset = line.values[3];
        // Checked before the casts below narrow the values; the upper bounds keep start plus span
        // far from overflow.
        if (ref < -1 || ref >= references || start < 0 || span < 0 || offset <= 0 ||
            static_cast<uint64_t>(offset) >= cram_size || line.values[4] < 0 ||
            line.values[5] < 0 || start > (int64_t{1} << 40) || span > (int64_t{1} << 40)) {
            sound = false;
            break;
        }
        const uint64_t container_offset = static_cast<uint64_t>(offset);
        const int32_t ref_id = static_cast<int32_t>(ref);
        // Start 101 with span 50 gives first 100 and end 150.
        const int64_t first = start > 0 ? static_cast<int64_t>(start - 1) : 0;
        auto& all = index.containers;
        if (!all.empty() && container_offset < all.back().offset) {
            sound = false;  // lines are in file order
            break;
        }
        if (all.empty() || container_offset != all.back().offset) {
            cram_container container;
            container.offset = container_offset;
            container.ref_id = ref_id;
            container.first = first;
            container.end = static_cast<int64_t>(first + span);
            all.push_back(container);
            continue;
        }
        cram_container& container = all.back();
        if (container.ref_id != ref_id) container.ref_id = -1;  // several references
        // Once mixed, a container stays so, and its later slices need no order or end.
        if (container.ref_id == -1) continue;
        if (first < container.first) {
            sound = false;  // slices of a container in order
            break;
        }
        container.end = std::max<int64_t>(container.end, first + span);
    }
    int status = Z_OK;
    gzerror(in, &status);
    // gzgets returns null at the end and on failure alike; only a clean end counts.
    if (sound && (!gzeof(in) || (status != Z_OK && status != Z_STREAM_END))) sound = false;
    gzclose(in);
    if (!sound || index.containers.empty()) return std::nullopt;
    std::pair<int32_t, int64_t> latest{0, 0};
    for (const auto& container : index.containers) {
        const std::pair<int32_t, int64_t> reach =
            container.ref_id < 0 ? std::make_pair(INT32_MAX, INT64_MAX)
                                 : std::make_pair(container.ref_id, container.end);
        // Ends 500 and 300 on reference 0, then 50 on reference 1, give (0,500), (0,500), (1,50).
        latest = std::max(latest, reach);
        index.reach.push_back(latest);
    }
    return index;
}

size_t first_needed_container(const cram_containers& index, int32_t ref_id, int32_t site) {
    // A container can be passed over when all its records are of an earlier
    // reference, or of this one and end at or before the site.
    const auto passed = [&](const std::pair<int32_t, int64_t>& reach) {
        return reach.first < ref_id || (reach.first == ref_id && reach.second <= site);
    };
    // With those values, site 500 of reference 0 passes two containers and gives 2; site 499 gives
    // 0.
    const auto found = std::partition_point(index.reach.begin(), index.reach.end(), passed);
    return static_cast<size_t>(found - index.reach.begin());
}

}  // namespace phasing
