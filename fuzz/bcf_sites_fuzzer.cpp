// libFuzzer target: the BCF sites reader. Built by scripts/fuzz.sh.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_verdict("BCF sites reader", check_bcf_sites(data, size));
}
