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

// Reads the input as a decompressed BCF sites file, whole and again in
// pieces of growing size: both readings must give the same sites and line
// numbers, or fail with the same message and detail line.
std::string check_bcf_sites(const uint8_t* data, size_t size);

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

// Takes the input as the tags of a record (after a fixed name, CIGAR, bases
// and qualities) on chr1: the read built from it must give an SA position
// of -1 or more, and the same read from the record's compact copy and from
// a copy of that copy. The input is also read on its own as an SA tag's
// text and as a CIGAR's.
std::string check_record_tags(const uint8_t* data, size_t size);

// What a libFuzzer entry returns for a check's `failure`: 0 when it is empty;
// otherwise the failure is written to stderr after `target`'s name and the
// run aborts, so that libFuzzer keeps the input.
int fuzz_verdict(const char* target, const std::string& failure);
