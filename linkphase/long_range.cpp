/*
 * Tallies, for read pairs with bases at sites in both mates, which letters the two mates show
 * together, keyed by reference name and both sites.
 */
#include "long_range.h"

#include "read_collection.h"

keyed_tallies get_long_range(const sample_reads& reads, const ref_name_map& ref_names) {
    keyed_tallies links;
    for (const auto& entry : reads) {
        const paired_reads& read = entry.second;
        if (read.site_bases.empty() || read.mate_site_bases.empty()) continue;
        const auto name = ref_names.find(read.ref_id);
        const std::string prefix = (name == ref_names.end() ? std::string() : name->second) + ":";
        for (const auto& first : read.site_bases) {
            if (first.second.size() != 1 || !is_base(first.second[0])) continue;
            for (const auto& second : read.mate_site_bases) {
                if (second.second.size() != 1 || !is_base(second.second[0])) continue;
                // An A at site 100 and a C at site 250 on chr1 count under "chr1:100:250", "AC"; a
                // reference without a name gives ":100:250".
                ++links[prefix + first.first + ":" + second.first][first.second + second.second];
            }
        }
    }
    return links;
}
