// libFuzzer target: arbitrary bytes as the tags of a record, and as the
// texts of an SA tag and a CIGAR, through what a read takes from them.
// Built by scripts/fuzz.sh.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_verdict("record tags", check_record_tags(data, size));
}
