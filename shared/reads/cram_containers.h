// What the stream takes from a CRAM index (.crai): the file's containers in
// file order, each with the reference and the span of its records, so that
// containers whose every record lies before a position can be passed over.
// An index is only a speed-up: one that does not fit its file is not used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace phasing {

struct cram_container {
    uint64_t offset = 0;     // of the container in the file
    int32_t ref_id = -1;     // -1 for unplaced records or several references
    int64_t first = 0;       // 0-based position of its first record
    int64_t end = 0;         // largest end (0-based, exclusive) of its records
};

struct cram_containers {
    std::string path;  // the index file
    std::vector<cram_container> containers;
    // Per container, the latest (reference, end) of it and all before it;
    // containers of unplaced records or several references count as latest
    // of all.
    std::vector<std::pair<int32_t, int64_t>> reach;
};

// Loads and checks the index: references of the header, offsets rising and
// inside a file of `cram_size` bytes. Nothing when it does not fit, or when
// it cannot be opened: then with `open_error`, the system's error number.
std::optional<cram_containers> load_cram_containers(const std::string& index_path,
                                                    int32_t references, uint64_t cram_size,
                                                    int* open_error = nullptr);

// The number of the first container holding a record that is not before
// 0-based `site` of `ref_id` (ending after it, or of a later reference):
// all containers before it may be passed over. The count when there is none.
size_t first_needed_container(const cram_containers& index, int32_t ref_id, int32_t site);

}  // namespace phasing
