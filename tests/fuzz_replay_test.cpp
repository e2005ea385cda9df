// Replays the kept fuzz inputs (seeds and every input that once crashed a
// target) through the same checks the fuzz targets run.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_entries.h"
#include "program_run.h"

namespace {

// Feeds each regular file of one folder under fuzz_inputs, as raw bytes, to a check that returns
// an empty string when the input passes and a description otherwise; each test below pairs a
// folder with its check.
void replay(const std::string& folder,
            std::string (*check)(const uint8_t* data, size_t size)) {
    const std::filesystem::path kept = std::filesystem::path(TEST_SOURCE_DIR) / "fuzz_inputs" / folder;
    ASSERT_TRUE(std::filesystem::is_directory(kept)) << kept;
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = read_file(entry.path().string());
        EXPECT_EQ(check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++inputs;
    }
    // Without this, an empty folder would pass with nothing checked; a missing one already stops
    // at the assertion above, before directory_iterator could throw.
    EXPECT_GT(inputs, 0u) << "no kept input in " << kept;
}

}  // namespace

TEST(fuzz_replay, sites_line_reader) { replay("sites", check_sites_lines); }

TEST(fuzz_replay, bcf_sites_reader) { replay("bcf_sites", check_bcf_sites); }

TEST(fuzz_replay, bam_list_splitter) { replay("bam_list", check_bam_list); }

TEST(fuzz_replay, bam_reading_path) { replay("bam_reads", check_bam_reads); }

TEST(fuzz_replay, record_tags) { replay("record_tags", check_record_tags); }
