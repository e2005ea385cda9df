// Gathering the parts of a run into the whole run's result. Each part is
// given by its prefix: PART.gen is the part's output file and PART.listing
// what the part printed on standard output. The gathered lines go to
// PREFIX.gen, the gathered listing to standard output.
#pragma once
#include <string>
#include <vector>

namespace phasing {

// `arguments`: PREFIX, then the prefixes of the parts (at least one).
// linkphase: the .gen files and the listings, each concatenated in the
// order of the parts given. Throws fatal_error("Wrong number of arguments."),
// fatal_error(message::read_part) (with the file and the reason) or an
// output error.
void gather_in_part_order(const std::vector<std::string>& arguments);

// blockphase: the lines of all parts, merged in the byte order of their
// listing keys (the text before the first tab of a listing line; the .gen
// line of a block stands at the same place in its file as the block's
// listing line, but may lack the key). Throws as above, and
// fatal_error(message::part_files_differ(part)) or
// fatal_error(message::parts_overlap(key)).
void gather_by_key(const std::vector<std::string>& arguments);

}  // namespace phasing
