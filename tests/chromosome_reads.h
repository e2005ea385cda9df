// One sample's read pairs on the current chromosome, kept compact: each read
// name once, and a log of the bases its mates showed at first sites. The
// record of a read is what the log says of it, as `paired_reads_of` shows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "read_pair_record.h"
#include "tally.h"

namespace linkphase {

using namespace phasing;

struct base_sighting {
    uint32_t read = 0;    // read number in the name table
    int32_t site = 0;     // the first site of the pair
    char base = 0;        // what the mate shows there
    bool second_mate = false;
};

struct chromosome_reads {
    // Read names, numbered in order of first sighting.
    std::string name_text;               // all names, one after another
    std::vector<uint32_t> name_start;    // by read number, into name_text; one more at the end
    std::vector<uint64_t> name_hash;     // by read number
    // Open-addressing table: read number + 1 (0 for a free slot) beside the
    // low half of the name's hash, so most probes need no name.
    std::vector<std::pair<uint32_t, uint32_t>> slots;
    // Per read, the fields of its record that are numbers.
    std::vector<int32_t> ref_id;
    std::vector<int32_t> position;
    std::vector<int32_t> mate_position;
    std::vector<base_sighting> sightings;  // in the order they were made
};

// The number of the read called `name`, entered with the record's defaults
// when new.
uint32_t read_number(chromosome_reads& reads, std::string_view name);
size_t read_count(const chromosome_reads& reads);
std::string_view read_name(const chromosome_reads& reads, uint32_t read);

// The records as maps from read name (bases at a site seen again replace the
// earlier ones); aligned bases are not kept.
sample_reads paired_reads_of(const chromosome_reads& reads);

// The compact form of records given as maps.
chromosome_reads chromosome_reads_of(const sample_reads& records);

}  // namespace linkphase
