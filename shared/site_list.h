// The sites file: chromosome in column 1, 1-based position in column 2,
// "#" lines are comments. Plain or gzip/bgzip-compressed text, or BCF.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace phasing {

struct site_list {
    std::vector<int32_t> positions;          // by site index
    std::vector<uint32_t> chromosome_ids;    // by site index, into `chromosome_names`
    std::vector<long long> line_numbers;     // by site index, 1-based line in the file
    std::vector<std::string> chromosome_names;  // distinct names, in first-seen order
    std::unordered_map<std::string, uint32_t> chromosome_index;  // name to its place above
};

inline int64_t site_count(const site_list& sites) {
    return static_cast<int64_t>(sites.positions.size());
}

// Lookups past the last site give position 0 and the empty name.
int32_t site_position(const site_list& sites, int64_t index);
const std::string& site_chromosome(const site_list& sites, int64_t index);
// Whether two sites name the same chromosome, as site_chromosome gives them
// (an index past the list names none), by their chromosomes' numbers.
bool same_chromosome(const site_list& sites, int64_t a, int64_t b);

// Adds one site, found at `line_number`.
void add_site(site_list& sites, std::string_view name, int32_t position, long long line_number);
// Adds one line of the file (without its newline); comment lines add nothing.
// Throws fatal_error when a site line has no valid position.
void add_site_line(site_list& sites, const char* begin, const char* end, long long line_number);

struct sites_file;
struct sites_file_closer {
    void operator()(sites_file* file) const;
};
using sites_input = std::unique_ptr<sites_file, sites_file_closer>;

// Throws fatal_error("Could not open sites file.").
sites_input open_sites_file(const std::string& path);
// Reads every line; throws fatal_error on a read failure or a bad position.
site_list read_sites(sites_input& input);

}  // namespace phasing
