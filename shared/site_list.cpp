#include "site_list.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bcf_sites.h"
#include "fatal_error.h"
#include "numbers.h"

namespace phasing {

struct sites_file {
    std::string path;
    gzFile handle = nullptr;
    bool cut_short = false;  // a BGZF file without its end-of-file block
};

namespace {

// bgzip ends its output with an empty block. A copy cut between two blocks
// is a flawless gzip stream to zlib, so the missing block is the only sign.
// Only regular files are looked at: reading ahead in a pipe would take its data.
bool is_bgzf_without_end_block(const std::string& path) {
    static const unsigned char end_block[28] = {0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff,
                                                0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0,
                                                0x03, 0,    0,    0,    0, 0, 0, 0, 0, 0};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[14];
    unsigned char tail[28];
    const bool bgzf = std::fread(head, 1, sizeof head, file) == sizeof head && head[0] == 0x1f &&
                      head[1] == 0x8b && head[2] == 8 && (head[3] & 4) != 0 && head[12] == 'B' &&
                      head[13] == 'C';
    const bool ended = bgzf && std::fseek(file, -28, SEEK_END) == 0 &&
                       std::fread(tail, 1, sizeof tail, file) == sizeof tail &&
                       std::memcmp(tail, end_block, sizeof tail) == 0;
    std::fclose(file);
    return bgzf && !ended;
}

}  // namespace

void sites_file_closer::operator()(sites_file* file) const {
    if (file->handle) gzclose(file->handle);
    delete file;
}

int32_t site_position(const site_list& sites, int64_t index) {
    if (index < 0 || index >= site_count(sites)) return 0;
    return sites.positions[static_cast<size_t>(index)];
}

const std::string& site_chromosome(const site_list& sites, int64_t index) {
    static const std::string none;
    if (index < 0 || index >= site_count(sites)) return none;
    return sites.chromosome_names[sites.chromosome_ids[static_cast<size_t>(index)]];
}

bool same_chromosome(const site_list& sites, int64_t a, int64_t b) {
    const int64_t count = site_count(sites);
    const bool a_listed = a >= 0 && a < count;
    const bool b_listed = b >= 0 && b < count;
    if (a_listed && b_listed)
        return sites.chromosome_ids[static_cast<size_t>(a)] == sites.chromosome_ids[static_cast<size_t>(b)];
    return site_chromosome(sites, a) == site_chromosome(sites, b);
}

void add_site_line(site_list& sites, const char* begin, const char* end, long long line_number) {
    if (std::memchr(begin, '\0', static_cast<size_t>(end - begin)))
        throw fatal_error(message::invalid_character(line_number));
    if (begin != end && *begin == '#') return;
    const char* name_end = std::find(begin, end, '\t');
    const char* field2 = name_end == end ? end : name_end + 1;
    const char* field2_end = std::find(field2, end, '\t');
    const auto position = parse_position(field2, field2_end);
    if (!position) throw fatal_error(message::invalid_position(line_number));

    add_site(sites, std::string_view(begin, static_cast<size_t>(name_end - begin)), *position,
             line_number);
}

void add_site(site_list& sites, std::string_view name, int32_t position, long long line_number) {
    uint32_t id;
    // The last site's name is the likeliest match: runs of one chromosome.
    if (!sites.chromosome_ids.empty() &&
        sites.chromosome_names[sites.chromosome_ids.back()] == name) {
        id = sites.chromosome_ids.back();
    } else {
        const auto inserted = sites.chromosome_index.emplace(
            std::string(name), static_cast<uint32_t>(sites.chromosome_names.size()));
        id = inserted.first->second;
        if (inserted.second) sites.chromosome_names.emplace_back(name);
    }
    sites.positions.push_back(position);
    sites.chromosome_ids.push_back(id);
    sites.line_numbers.push_back(line_number);
}

sites_input open_sites_file(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw error_with_reason(message::open_sites, path, errno);
    if (S_ISDIR(info.st_mode)) throw error_with_reason(message::open_sites, path, EISDIR);
    errno = 0;
    gzFile handle = gzopen(path.c_str(), "rb");
    if (!handle) throw error_with_reason(message::open_sites, path, errno);
    sites_input input(new sites_file);
    input->path = path;
    input->handle = handle;
    input->cut_short = S_ISREG(info.st_mode) && is_bgzf_without_end_block(path);
    gzbuffer(handle, 1 << 17);
    return input;
}

site_list read_sites(sites_input& input) {
    site_list sites;
    std::string pending;  // a line not yet ended by a newline
    std::vector<char> buffer(1 << 17);
    long long line_number = 0;
    std::optional<bcf_site_reader> bcf;  // set when the file is BCF
    bool first_piece = true;
    for (;;) {
        const int got = gzread(input->handle, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) {
            int error = Z_OK;
            gzerror(input->handle, &error);
            // Only a failure of the system has a reason to tell.
            throw error_with_reason(message::read_sites, input->path, error == Z_ERRNO ? errno : 0);
        }
        if (got == 0) break;
        // The file's first bytes tell BCF from text (gzread fills the
        // buffer unless the file ends first).
        if (first_piece && starts_bcf(buffer.data(), static_cast<size_t>(got))) bcf.emplace(input->path);
        if (bcf) {
            first_piece = false;
            bcf->take(buffer.data(), static_cast<size_t>(got), sites);
            continue;
        }
        const char* p = buffer.data();
        const char* end = p + got;
        // A byte order mark, as editors on Windows write it, is no part of
        // the first line's text.
        if (first_piece && got >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        first_piece = false;
        while (p != end) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!newline) {
                pending.append(p, end);
                break;
            }
            ++line_number;
            if (pending.empty()) {
                add_site_line(sites, p, newline, line_number);
            } else {
                pending.append(p, newline);
                add_site_line(sites, pending.data(), pending.data() + pending.size(), line_number);
                pending.clear();
            }
            p = newline + 1;
        }
    }
    int error = Z_OK;
    gzerror(input->handle, &error);
    if ((error != Z_OK && error != Z_STREAM_END) || input->cut_short)
        throw fatal_error(message::read_sites);
    if (bcf) {
        bcf->finish();
        return sites;
    }
    if (!pending.empty())
        add_site_line(sites, pending.data(), pending.data() + pending.size(), line_number + 1);
    return sites;
}

}  // namespace phasing
