#include "run_parts.h"

#include <algorithm>

namespace phasing {

namespace {

std::optional<uint32_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<part_choice> parse_part_choice(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto number = whole_number(text.substr(0, slash));
    const auto count = whole_number(text.substr(slash + 1));
    if (!number || !count || *number < 1 || *number > *count || *count > max_part_count)
        return std::nullopt;
    return part_choice{*number, *count};
}

std::vector<chromosome_run> chromosome_runs(const site_list& sites) {
    std::vector<chromosome_run> runs;
    for (int64_t i = 0; i < site_count(sites); ++i) {
        const uint32_t id = sites.chromosome_ids[static_cast<size_t>(i)];
        if (runs.empty() || runs.back().chromosome != id) runs.push_back({i, i, id});
        runs.back().end_site = i + 1;
    }
    return runs;
}

namespace {

// Number of parts that groups of these sizes fill, taken in order, with at
// most `cap` sites per part.
uint64_t parts_needed(const std::vector<uint64_t>& sizes, uint64_t cap) {
    uint64_t parts = 0;
    uint64_t filled = cap;
    for (uint64_t size : sizes) {
        if (filled + size > cap) {
            ++parts;
            filled = 0;
        }
        filled += size;
    }
    return parts;
}

// The keys of the output are text, the chromosome's name and the sites'
// positions joined by colons, so a name that begins with another name and a
// colon (`chr1:1000` after `chr1`) can give a key of the other's. Such names
// are one family, whose runs stay in one part as a name's runs do: there
// the part finds the keys as the whole run does. Each name's family is
// given by the place of one of its names.
std::vector<uint32_t> name_families(const site_list& sites) {
    std::vector<uint32_t> family(sites.chromosome_names.size());
    for (uint32_t c = 0; c < family.size(); ++c) family[c] = c;
    const auto root = [&](uint32_t c) {
        while (family[c] != c) c = family[c] = family[family[c]];
        return c;
    };
    for (uint32_t c = 0; c < family.size(); ++c) {
        const std::string& name = sites.chromosome_names[c];
        for (size_t colon = name.find(':'); colon != std::string::npos; colon = name.find(':', colon + 1)) {
            const auto shorter = sites.chromosome_index.find(name.substr(0, colon));
            if (shorter != sites.chromosome_index.end()) family[root(c)] = root(shorter->second);
        }
    }
    for (uint32_t c = 0; c < family.size(); ++c) family[c] = root(c);
    return family;
}

}  // namespace

std::vector<uint32_t> divide_chromosomes(const site_list& sites, uint32_t count) {
    const auto runs = chromosome_runs(sites);
    const auto family = name_families(sites);
    std::vector<size_t> last_run(sites.chromosome_names.size(), 0);
    for (size_t r = 0; r < runs.size(); ++r) last_run[family[runs[r].chromosome]] = r;

    // Groups of runs: a group ends where no family of its runs comes back later.
    std::vector<size_t> group_end;  // one past the group's last run
    std::vector<uint64_t> sizes;    // sites of each group
    for (size_t first = 0; first < runs.size();) {
        size_t end = first;
        size_t reach = first;
        while (end <= reach) reach = std::max(reach, last_run[family[runs[end++].chromosome]]);
        group_end.push_back(end);
        sizes.push_back(static_cast<uint64_t>(runs[end - 1].end_site - runs[first].first_site));
        first = end;
    }

    // The smallest largest part: the least number of sites per part with
    // which the groups, in order, fill no more than `count` parts.
    uint64_t low = 0;
    uint64_t high = 0;
    for (uint64_t size : sizes) {
        low = std::max(low, size);
        high += size;
    }
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (parts_needed(sizes, middle) <= count) high = middle;
        else low = middle + 1;
    }

    std::vector<uint32_t> part(sites.chromosome_names.size(), 0);
    uint32_t current = 0;
    uint64_t filled = 0;
    size_t first = 0;
    for (size_t g = 0; g < sizes.size(); ++g) {
        if (filled > 0 && filled + sizes[g] > low) {
            ++current;
            filled = 0;
        }
        filled += sizes[g];
        for (size_t r = first; r < group_end[g]; ++r) part[runs[r].chromosome] = current;
        first = group_end[g];
    }
    return part;
}

void divide_run(run_part& part, const site_list& sites) {
    if (!part.whole_run()) part.part_of_chromosome = divide_chromosomes(sites, part.choice.count);
}

}  // namespace phasing
