// The checks behind the fuzz targets, shared with the test that replays the
// kept inputs. Each returns an empty text when every invariant holds, and
// otherwise what broke.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Feeds the input to the sites-file line reader line by line (split at
// newlines, as the file reader splits), stopping at the first fatal error as
// a run does.
std::string check_sites_lines(const uint8_t* data, size_t size);

// Splits the input as a BAM list: no path may be empty or hold white space,
// the paths are the input's other bytes in order, and joining them with
// single blanks and splitting again gives the same list.
std::string check_bam_list(const uint8_t* data, size_t size);

// Reads the input as a sample's alignment file (BAM or CRAM) through the
// whole reading path: opening and the header, then a fixed set of region
// queries over four pools. Any failure must be one of the two reading
// messages with a detail line naming the file; every read a query returns
// must lie on the query's reference and start before its site.
std::string check_bam_reads(const uint8_t* data, size_t size);
