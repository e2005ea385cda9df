#include "part_identity.h"

#include <cstdio>

#include "numbers.h"

namespace phasing {

namespace {

// FNV-1a, 64 bits.
struct fingerprint {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
    // Each field ends with a byte no text field holds, so fields cannot run together.
    void add_field(const std::string& text) {
        add(text.data(), text.size());
        add("\0", 1);
    }
    void add_number(int64_t number) { add_field(std::to_string(number)); }
};

std::string file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string run_fingerprint(const std::string& program, const site_list& sites,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& bam_paths, const read_filter& filter) {
    fingerprint print;
    print.add_field(program);
    print.add_number(site_count(sites));
    for (int64_t i = 0; i < site_count(sites); ++i) {
        print.add_field(site_chromosome(sites, i));
        print.add_number(site_position(sites, i));
    }
    // N, MAX_DISTANCE and further numbers as their values ("05" is 5).
    for (size_t a = 2; a < arguments.size(); ++a) {
        if (a == 4) continue;  // PREFIX
        const auto number = parse_number_argument(arguments[a]);
        if (number) print.add_number(*number);
        else print.add_field(arguments[a]);
    }
    const auto used = parse_number_argument(arguments.size() > 2 ? arguments[2] : "");
    for (size_t s = 0; s < bam_paths.size() && used && s < static_cast<size_t>(*used); ++s)
        print.add_field(file_name(bam_paths[s]));
    print.add_number(filter.min_mapq);
    print.add_number(filter.exclude_flags);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(print.value));
    return hex;
}

std::string part_identity_text(const part_identity& identity) {
    return identity.program + " part " + std::to_string(identity.number) + "/" +
           std::to_string(identity.count) + " of run " + identity.run + "\n";
}

std::optional<part_identity> parse_part_identity(const std::string& text) {
    part_identity identity;
    const size_t part = text.find(" part ");
    if (part == std::string::npos || part == 0) return std::nullopt;
    identity.program = text.substr(0, part);
    unsigned number = 0;
    unsigned count = 0;
    char run[17] = {};
    int consumed = 0;
    if (std::sscanf(text.c_str() + part, " part %u/%u of run %16[0-9a-f]%n", &number, &count, run,
                    &consumed) != 3)
        return std::nullopt;
    identity.number = number;
    identity.count = count;
    identity.run = run;
    if (identity.run.size() != 16 || number < 1 || number > count ||
        text.substr(part + static_cast<size_t>(consumed)) != "\n" ||
        part_identity_text(identity) != text)
        return std::nullopt;
    return identity;
}

}  // namespace phasing
