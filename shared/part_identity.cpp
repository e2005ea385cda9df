/*
 * Identifies a run by one fingerprint and turns a part's identity into a single text line and
 * back. run_fingerprint hashes what shapes the result in a fixed order, so changing that order
 * makes parts of one run look foreign to each other. Gathering reads the line with
 * parse_part_identity and compares run and count between the parts.
 */
#include "part_identity.h"

#include <cstdio>

#include "numbers.h"
#include "text_fingerprint.h"

namespace phasing {

namespace {

// Each field ends with a byte no text field holds, so fields cannot run together.
struct fields_fingerprint {
    text_fingerprint print;
    void add_field(const std::string& text) {
        print.add(text);
        // The explicit length is needed to add the zero byte. It keeps "ab", "c" apart from "a",
        // "bc".
        print.add("\0", 1);
    }
    void add_number(int64_t number) { add_field(std::to_string(number)); }
};

// Only the name is hashed, so the same BAM file may lie in different folders for different parts.
std::string file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string run_fingerprint(const std::string& program, const site_list& sites,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& bam_paths, const read_filter& filter) {
    fields_fingerprint print;
    print.add_field(program);
    print.add_number(site_count(sites));
    for (int64_t i = 0; i < site_count(sites); ++i) {
        print.add_field(site_chromosome(sites, i));
        print.add_number(site_position(sites, i));
    }
    // N, MAX_DISTANCE and further numbers as their values ("05" is 5).
    for (size_t a = 2; a < arguments.size(); ++a) {
        if (a == 4) continue;  // PREFIX
        // A value outside the 32-bit range gives no number and is hashed as its text.
        const auto number = parse_number_argument(arguments[a]);
        if (number) print.add_number(*number);
        else print.add_field(arguments[a]);
    }
    // Only this many BAM names are hashed: with 2, a third path leaves the fingerprint unchanged.
    const auto used = parse_number_argument(arguments.size() > 2 ? arguments[2] : "");
    for (size_t s = 0; s < bam_paths.size() && used && s < static_cast<size_t>(*used); ++s)
        print.add_field(file_name(bam_paths[s]));
    print.add_number(filter.min_mapq);
    print.add_number(filter.exclude_flags);
    return print.print.hex();
}

std::string part_identity_text(const part_identity& identity) {
    return identity.program + " part " + std::to_string(identity.number) + "/" +
           std::to_string(identity.count) + " of run " + identity.run + ", lines " + identity.lines +
           ", listing " + identity.listing + "\n";
}

std::optional<part_identity> parse_part_identity(const std::string& text) {
    part_identity identity;
    const size_t part = text.find(" part ");
    if (part == std::string::npos || part == 0) return std::nullopt;
    identity.program = text.substr(0, part);
    unsigned number = 0;
    unsigned count = 0;
    // Sixteen digits and the terminating zero; the width in the scan format must stay one below
    // the array size.
    char run[17] = {};
    char lines[17] = {};
    char listing[17] = {};
    // sscanf is lenient about spaces and leading zeros: "01/4" scans as 1 and 4. Writing the
    // identity out again gives "1/4", so the comparison below refuses it.
    if (std::sscanf(text.c_str() + part, " part %u/%u of run %16[0-9a-f], lines %16[0-9a-f], listing %16[0-9a-f]",
                    &number, &count, run, lines, listing) != 5)
        return std::nullopt;
    identity.number = number;
    identity.count = count;
    identity.run = run;
    identity.lines = lines;
    identity.listing = listing;
    // Only the line as written reads back: no other numbers, digits or ends.
    if (identity.run.size() != 16 || identity.lines.size() != 16 || identity.listing.size() != 16 ||
        number < 1 || number > count || part_identity_text(identity) != text)
        return std::nullopt;
    return identity;
}

}  // namespace phasing
