/*
 * Opens the library's readers in four pools and answers questions about a file's header and its
 * ending. Opening is all or nothing: a failure closes the readers made so far before it throws.
 * Paths pass through one renaming first, so the readers and the check of the file's end look at
 * the same file.
 */
#include "bam_reader.h"

#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "fatal_error.h"

std::string local_bam_path(const std::string& path) {
    // The library reads standard input for these names; four readers cannot
    // share it, so they name files in the current folder.
    if (path == "-" || path == "stdin" || path == "stdout") return "./" + path;
    return path;
}

bool open_bam_reader(bam_reader& bam, const std::string& path) {
    const std::string local = local_bam_path(path);
    // A missing path or a folder is turned down before the library sees it.
    struct stat info;
    if (stat(local.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    try {
        return bam.reader.Open(local);
    } catch (const std::exception&) {
        return false;
    }
}

// `paths` must hold at least `bam_count` entries; the index is not checked.
reader_pools open_reader_pools(const std::vector<std::string>& paths, size_t bam_count) {
    reader_pools pools;
    for (auto& pool : pools) {
        for (size_t s = 0; s < bam_count; ++s) {
            pool.push_back(std::make_unique<bam_reader>());
            if (!open_bam_reader(*pool.back(), paths[s])) {
                close_reader_pools(pools);
                throw fatal_error(message::open_bam);
            }
        }
    }
    return pools;
}

// Pools may differ in length when opening stopped midway, so the longest sets the count and each
// pool is checked for reader s.
void close_reader_pools(reader_pools& pools) {
    size_t count = 0;
    for (const auto& pool : pools) count = std::max(count, pool.size());
    for (size_t s = 0; s < count; ++s)
        for (auto& pool : pools)
            if (s < pool.size()) pool[s]->reader.Close();
}

std::unordered_map<std::string, int32_t> reference_ids(bam_reader& bam) {
    std::unordered_map<std::string, int32_t> ids;
    const BamTools::RefVector references = bam.reader.GetReferenceData();
    for (size_t r = 0; r < references.size(); ++r)
        ids.emplace(references[r].RefName, static_cast<int32_t>(r));
    return ids;
}

int32_t reference_id(const std::unordered_map<std::string, int32_t>& ids, const std::string& name) {
    const auto found = ids.find(name);
    return found == ids.end() ? -1 : found->second;
}

bool has_end_of_file_marker(const std::string& path) {
    static const unsigned char marker[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff,
                                             0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0,
                                             0x03, 0,    0,    0,    0, 0, 0, 0, 0, 0};
    std::FILE* file = std::fopen(local_bam_path(path).c_str(), "rb");
    if (!file) return false;
    unsigned char tail[28];
    // The seek fails on a file shorter than the 28-byte marker, which then counts as having none.
    const bool found = std::fseek(file, -28, SEEK_END) == 0 &&
                       std::fread(tail, 1, sizeof tail, file) == sizeof tail &&
                       std::memcmp(tail, marker, sizeof tail) == 0;
    std::fclose(file);
    return found;
}

std::string declared_sort_order(bam_reader& bam) {
    const std::string header = bam.reader.GetHeaderText();
    if (header.compare(0, 4, "@HD\t") != 0) return std::string();
    const std::string line = header.substr(0, header.find('\n'));
    // The leading tab makes the tag match only at the start of a field.
    const size_t tag = line.find("\tSO:");
    if (tag == std::string::npos) return std::string();
    const size_t start = tag + 4;
    // "@HD\tVN:1.6\tSO:coordinate" gives "coordinate". With no tab or carriage return after the
    // value, the length stays huge and substr stops at the line's end.
    return line.substr(start, line.find_first_of("\t\r", start) - start);
}
