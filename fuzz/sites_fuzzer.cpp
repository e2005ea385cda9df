// libFuzzer target: the sites-file line reader. Built by scripts/fuzz.sh.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = check_sites_lines(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "sites line reader: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
