// libFuzzer target: the sites-file line reader. Built by scripts/fuzz.sh.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_verdict("sites line reader", check_sites_lines(data, size));
}
