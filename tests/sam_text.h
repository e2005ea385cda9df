// Compact SAM records for the end-to-end tests.
#pragma once
#include <string>
#include <vector>

// A header with @HD SO:coordinate and one @SQ line of 100000 bases per name.
std::string sam_header(const std::vector<std::string>& chromosomes);

// One SAM record line (with newline); positions are 1-based as in SAM. The
// mate lies on the same chromosome, at `mate_position` (0: at `position`).
std::string sam_record(const std::string& name, int flag, const std::string& chromosome,
                       int position, const std::string& cigar, const std::string& sequence,
                       int mate_position = 0);
