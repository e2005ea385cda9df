// Standard output, where the tally listing goes; every failure to write it
// is fatal.
#pragma once
#include <string>

#include "text_fingerprint.h"

namespace phasing {

// Opens /dev/null, for reading only, on each of the descriptors 0 to 2 that
// is closed, so that no file opened later takes the place of a standard
// stream and writing to a closed standard output fails. Throws
// fatal_error("Could not write standard output.") when that cannot be done.
void open_closed_standard_descriptors();

// Both throw fatal_error("Could not write standard output.").
void write_stdout(const std::string& text);
void flush_stdout();

// The fingerprint of everything write_stdout has written.
const text_fingerprint& stdout_fingerprint();

}  // namespace phasing
