/*
 * Checks how walk_blocks groups a site list into blocks and when it hands a block to its callback.
 * Each case turns sites into a real site_list, walks it with a lookup of reference ids, and
 * compares copies of the blocks received with the expected ones, in order. A block is handed over
 * when a site lies too far from its first site or when it is full; one still open at a chromosome
 * change that is noticed, or at the end, never arrives. Several cases pin down edge behaviour that
 * a simpler loop would not reproduce, so a change to the walk must keep them.
 */
#include <gtest/gtest.h>

#include "block_walk.h"

using namespace phasing;

using blockphase::collected_block;

namespace {

struct site {
    std::string chromosome;
    int32_t position;
};

site_list make_sites(const std::vector<site>& sites) {
    site_list list;
    long long line = 0;
    for (const auto& s : sites) {
        const std::string text = s.chromosome + "\t" + std::to_string(s.position);
        add_site_line(list, text.data(), text.data() + text.size(), ++line);
    }
    return list;
}

std::vector<site> on(const std::string& chromosome, const std::vector<int32_t>& positions) {
    std::vector<site> sites;
    for (int32_t p : positions) sites.push_back({chromosome, p});
    return sites;
}

// Takes `a` by value, so the sites are appended to a copy and the caller's list stays as it was.
std::vector<site> join(std::vector<site> a, const std::vector<site>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Chromosome c1 has reference id 1, c2 has 2; other names are unknown.
int32_t reference_of(const site_list& sites, int64_t index) {
    const std::string& name = site_chromosome(sites, index);
    return name == "c1" ? 1 : name == "c2" ? 2 : -1;
}

// The four fields of a collected block that the tests compare. The key is a chromosome name
// followed by the positions, joined by colons. Name and ref_id need not agree: the block
// c1:500:520:530:540 carries reference id 2, as it runs on into c2.
struct expected_block {
    std::string key;
    std::vector<int32_t> positions;
    // Runs 0, 1, 2, 3 and then 0 again over the blocks handed over, so a dropped block takes no
    // turn.
    unsigned pool;
    int32_t ref_id;
};

bool operator==(const expected_block& a, const expected_block& b) {
    return a.key == b.key && a.positions == b.positions && a.pool == b.pool && a.ref_id == b.ref_id;
}

// Lets GoogleTest print a differing block in readable form. It has to stay in the namespace of
// expected_block, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const expected_block& b) {
    out << b.key << " [";
    for (int32_t p : b.positions) out << " " << p;
    return out << " ] pool " << b.pool << " ref " << b.ref_id;
}

std::vector<expected_block> walk(const std::vector<site>& sites, int32_t max_distance,
                                 int32_t max_block_sites) {
    const site_list list = make_sites(sites);
    std::vector<expected_block> blocks;
    // The walk asks for reference ids by site index, so the lookup holds `list` by reference, and
    // `list` must outlive the call.
    blockphase::walk_blocks(
        list, [&](int64_t i) { return reference_of(list, i); }, max_distance, max_block_sites,
        [&](collected_block& block) {
            // Copies the fields out at once, because the callback gets only a reference to a block
            // that belongs to the walk.
            blocks.push_back({block.key, block.positions, block.pool, block.ref_id});
        });
    return blocks;
}

}  // namespace

// Distances count from the block's first site, not from the previous one. In the second case 200 -
// 100 = 100 equals the limit, so site 200 is left out and the block stays open; 250 - 100 = 150
// exceeds it and closes the block as 100, 120, 140. In the overlap case the block 100, 110, 120 is
// full at three sites, and the next one starts again from 110.
TEST(block_walk, collects_the_blocks_closed_by_distance_or_size) {
    const struct {
        const char* name;
        std::vector<site> sites;
        int32_t max_block_sites;
        std::vector<expected_block> blocks;
    } cases[] = {
        {"a pair closes when the site after the current one is too far, though the current "
         "one is near; the last pair is dropped at the end",
         on("c1", {100, 150, 180, 500, 530}), 3, {{"c1:100:150", {100, 150}, 0, 1}}},
        {"a site exactly at the limit is passed over; the block closes by distance",
         on("c1", {100, 120, 140, 200, 250, 260}), 5, {{"c1:100:120:140", {100, 120, 140}, 0, 1}}},
        {"the step at the last site is a chromosome change, so the open block is dropped",
         on("c1", {100, 120, 140, 200, 250}), 5, {}},
        {"full blocks overlap, each restarting at the block's second site; pools in turn",
         on("c1", {100, 110, 120, 130, 140, 150, 900}), 3,
         {{"c1:100:110:120", {100, 110, 120}, 0, 1},
          {"c1:110:120:130", {110, 120, 130}, 1, 1},
          {"c1:120:130:140", {120, 130, 140}, 2, 1},
          {"c1:130:140", {130, 140}, 3, 1}}},
        {"the pool turn wraps to 0 after pool 3",
         on("c1", {100, 110, 120, 130, 140, 150, 900, 910, 2000, 2010}), 3,
         {{"c1:100:110:120", {100, 110, 120}, 0, 1},
          {"c1:110:120:130", {110, 120, 130}, 1, 1},
          {"c1:120:130:140", {120, 130, 140}, 2, 1},
          {"c1:130:140", {130, 140}, 3, 1},
          {"c1:900:910", {900, 910}, 0, 1}}},
        {"the first block may close with a single site",
         on("c1", {100, 500, 520, 540, 2000}), 3,
         {{"c1:100", {100}, 0, 1}, {"c1:500:520", {500, 520}, 1, 1}}},
        {"with at most one site the first block is full at once; later blocks stay pairs",
         on("c1", {100, 150, 180, 500, 530}), 1,
         {{"c1:100", {100}, 0, 1}, {"c1:150:180", {150, 180}, 1, 1}}},
        {"with at most zero sites nothing closes before a chromosome change, and pairs never grow",
         join(on("c1", {100, 150, 400, 180}), on("c2", {1000, 1020, 1040, 1060, 2000})), 0,
         {{"c2:1000:1020", {1000, 1020}, 0, 2}}},
        {"a chromosome change drops the open block and the site where it is seen",
         join(on("c1", {100, 120, 140}), on("c2", {1000, 1020, 1040, 5000})), 5,
         {{"c2:1000:1020", {1000, 1020}, 0, 2}}},
        {"a change right after a new block's second site goes unnoticed: the block spans "
         "both chromosomes under the name of its second site",
         join(on("c1", {100, 120, 125, 500, 520}), on("c2", {530, 540, 600, 900, 950})), 5,
         {{"c1:100:120", {100, 120}, 0, 1}, {"c1:500:520:530:540", {500, 520, 530, 540}, 1, 2}}},
        {"the spanning block is dropped when its closing site is the last one",
         join(on("c1", {100, 120, 125, 500, 520}), on("c2", {530, 540, 600, 900})), 5,
         {{"c1:100:120", {100, 120}, 0, 1}}},
        {"a change between sites 0 and 1 goes unnoticed",
         join(on("c1", {100}), on("c2", {150, 170, 400, 410})), 5,
         {{"c2:100:150", {100, 150}, 0, 2}}},
        {"a site before the block's first site is farther than any limit",
         on("c1", {100, 150, 90, 160, 170, 400, 410}), 5,
         {{"c1:100:150", {100, 150}, 0, 1}, {"c1:90:160", {90, 160}, 1, 1}}},
        {"a negative size limit reads as a huge one",
         on("c1", {100, 110, 120, 130, 300, 310}), -1,
         {{"c1:100:110:120:130", {100, 110, 120, 130}, 0, 1}}},
        {"a chromosome the header lacks is collected with reference id -1",
         on("c9", {100, 120, 500, 510}), 5, {{"c9:100:120", {100, 120}, 0, -1}}},
        {"no site", {}, 5, {}},
        {"one site", on("c1", {100}), 5, {}},
        {"two sites", on("c1", {100, 120}), 5, {}},
    };
    // A distance limit of 100 holds for the whole table; only the size limit varies by case.
    for (const auto& c : cases) EXPECT_EQ(walk(c.sites, 100, c.max_block_sites), c.blocks) << c.name;
}

// Read as unsigned, a limit of -1 is 4294967295, so the step from 100 to 90000 is well inside it
// and three sites fill the block. A signed comparison would find 4900 greater than -1 and close
// the block after its first site.
TEST(block_walk, limits_and_distances_are_read_as_unsigned_numbers) {
    // A negative distance limit makes every forward distance close; only a
    // full block closes.
    EXPECT_EQ(walk(on("c1", {100, 5000, 90000, 200000, 300000}), -1, 3),
              (std::vector<expected_block>{{"c1:100:5000:90000", {100, 5000, 90000}, 0, 1}}));
    // From -2147483648 to 2147483647 is 4294967295 in 32 bits: exactly the
    // limit -1 (passed over), beyond the limit -2 (the block closes).
    const int32_t lowest = -2147483647 - 1;
    // The later sites 0, 10 and 20 lie about 2147483648 from the lowest position, which is within
    // both limits, so only the second site tells the limits apart.
    const auto extremes = on("c1", {lowest, 2147483647, 0, 10, 20});
    // With the second site passed over, at most four sites remain for a block that needs five, so
    // it never fills and is dropped at the end.
    EXPECT_EQ(walk(extremes, -1, 5), (std::vector<expected_block>{}));
    EXPECT_EQ(walk(extremes, -2, 5),
              (std::vector<expected_block>{{"c1:-2147483648", {lowest}, 0, 1}}));
    // With a limit of 0, a distance of 0 equals the limit and is passed over;
    // every other distance is too far.
    EXPECT_EQ(walk(on("c1", {100, 100, 100, 200, 300}), 0, 5),
              (std::vector<expected_block>{{"c1:100", {100}, 0, 1}}));
}
