#include "site_list.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "fatal_error.h"
#include "numbers.h"

struct sites_file {
    gzFile handle = nullptr;
};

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

void add_site_line(site_list& sites, const char* begin, const char* end, long long line_number) {
    if (std::memchr(begin, '\0', static_cast<size_t>(end - begin)))
        throw fatal_error(message::invalid_character(line_number));
    if (begin != end && *begin == '#') return;
    const char* name_end = std::find(begin, end, '\t');
    const char* field2 = name_end == end ? end : name_end + 1;
    const char* field2_end = std::find(field2, end, '\t');
    const auto position = parse_position(field2, field2_end);
    if (!position) throw fatal_error(message::invalid_position(line_number));

    std::string name(begin, name_end);
    uint32_t id;
    // The last site's name is the likeliest match: runs of one chromosome.
    if (!sites.chromosome_ids.empty() &&
        sites.chromosome_names[sites.chromosome_ids.back()] == name) {
        id = sites.chromosome_ids.back();
    } else {
        const auto inserted = sites.chromosome_index.emplace(
            name, static_cast<uint32_t>(sites.chromosome_names.size()));
        id = inserted.first->second;
        if (inserted.second) sites.chromosome_names.push_back(std::move(name));
    }
    sites.positions.push_back(*position);
    sites.chromosome_ids.push_back(id);
    sites.line_numbers.push_back(line_number);
}

sites_input open_sites_file(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        throw fatal_error(message::open_sites);
    gzFile handle = gzopen(path.c_str(), "rb");
    if (!handle) throw fatal_error(message::open_sites);
    sites_input input(new sites_file);
    input->handle = handle;
    gzbuffer(handle, 1 << 17);
    return input;
}

site_list read_sites(sites_input& input) {
    site_list sites;
    std::string pending;  // a line not yet ended by a newline
    std::vector<char> buffer(1 << 17);
    long long line_number = 0;
    for (;;) {
        const int got = gzread(input->handle, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0) throw fatal_error(message::read_sites);
        if (got == 0) break;
        const char* p = buffer.data();
        const char* end = p + got;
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
    if (error != Z_OK && error != Z_STREAM_END) throw fatal_error(message::read_sites);
    if (!pending.empty())
        add_site_line(sites, pending.data(), pending.data() + pending.size(), line_number + 1);
    return sites;
}
