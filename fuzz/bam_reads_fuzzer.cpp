// libFuzzer target: arbitrary bytes as a sample's BAM file, through the
// whole reading path. Built by scripts/fuzz.sh.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = check_bam_reads(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "BAM reading: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
