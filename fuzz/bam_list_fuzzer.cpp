// libFuzzer target: the BAM-list splitter. Built by scripts/fuzz.sh.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_verdict("BAM list splitter", check_bam_list(data, size));
}
