// libFuzzer target: arbitrary bytes as a sample's BAM file, through the
// whole reading path. Built by scripts/fuzz.sh.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_verdict("BAM reading", check_bam_reads(data, size));
}
