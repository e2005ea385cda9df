// The compact per-chromosome records against the plain maps they stand for:
// the same records, and the same long-range links.
#include <gtest/gtest.h>

#include <random>

#include "aligned_bases.h"
#include "chromosome_reads.h"
#include "long_range.h"

using namespace phasing;
using namespace linkphase;

namespace {

bool same_record(const paired_reads& a, const paired_reads& b) {
    return a.ref_id == b.ref_id && a.position == b.position && a.mate_position == b.mate_position &&
           a.site_bases == b.site_bases && a.mate_site_bases == b.mate_site_bases;
}

// Links counted straight from the maps.
keyed_tallies links_of(const sample_reads& records, const ref_name_map& ref_names) {
    // Each base of the first mate is paired with each base of the second. Bases A at 100 and C at
    // 200 with a mate's G at 300 add one to "AG" under chr1:100:300 and one to "CG" under
    // chr1:200:300.
    keyed_tallies links;
    for (const auto& entry : records)
        for (const auto& first : entry.second.site_bases)
            for (const auto& second : entry.second.mate_site_bases) {
                if (!is_base(first.second[0]) || !is_base(second.second[0])) continue;
                const auto name = ref_names.find(entry.second.ref_id);
                const std::string chromosome = name == ref_names.end() ? "" : name->second;
                ++links[chromosome + ":" + first.first + ":" + second.first]
                        [first.second + second.second];
            }
    return links;
}

}  // namespace

TEST(chromosome_reads, stand_for_the_maps_of_records) {
    std::mt19937 random(7);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    chromosome_reads compact;
    sample_reads maps;
    // Seven letters and the closing zero: picking 0 to 6 reaches each letter and never the zero.
    const char letters[] = "ACGTNa-";
    // Enough names for the name table to grow several times; sites seen
    // again replace the earlier base.
    for (int step = 0; step < 20000; ++step) {
        // 20000 steps over 5000 names, about four a name, so numbers already given have to be
        // found again as well as new ones made.
        const std::string name = "NC_000913.3_read_" + std::to_string(pick(0, 4999));
        const uint32_t read = read_number(compact, name);
        paired_reads& record = maps[name];
        const bool second_mate = pick(0, 1) == 1;
        const int32_t site = 100 * pick(1, 30);
        const char base = letters[pick(0, 6)];
        if (second_mate) {
            compact.mate_position[read] = record.mate_position = site - 50;
        } else {
            // A read seen only as a second mate never gets here, so its ref_id and position are
            // compared as both forms first set them.
            compact.ref_id[read] = record.ref_id = pick(0, 1);
            compact.position[read] = record.position = site - 60;
        }
        // Leaving only now keeps the read and its position in both forms, though no base is added.
        if (pick(0, 9) == 0) continue;  // a mate without a base at the site
        // Sightings are only appended, while the map overwrites, so the last sighting of a site
        // has to win in the view.
        compact.sightings.push_back({read, site, base, second_mate});
        (second_mate ? record.mate_site_bases : record.site_bases)[std::to_string(site)] =
            std::string(1, base);
    }
    EXPECT_EQ(read_count(compact), maps.size());
    const sample_reads view = paired_reads_of(compact);
    // With equal sizes, finding each name of the maps in the view leaves no room for extra
    // records.
    ASSERT_EQ(view.size(), maps.size());
    for (const auto& entry : maps) EXPECT_TRUE(same_record(view.at(entry.first), entry.second)) << entry.first;
    // The second name holds a colon itself, the character that joins the parts of a link's key.
    const ref_name_map names{{0, "chr1"}, {1, "HLA-A*01:01"}};
    const keyed_tallies expected = links_of(maps, names);
    // Two empty results would agree without showing anything.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(get_long_range(compact, names), expected);
    EXPECT_EQ(get_long_range(maps, names), expected);
}
