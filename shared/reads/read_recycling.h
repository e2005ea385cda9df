// Reads handed out by the reading layer come from a process-wide store of
// released reads: a released read keeps the room of its name and bases for
// the next record, and the share count of a read comes from the same store,
// so that building a read allocates nothing once the store is warm. Reads may
// be released on any thread.
#pragma once
#include <memory>

#include "aligned_read.h"

namespace phasing {

// A read to be filled in, whose fields hold whatever a released read left.
std::shared_ptr<aligned_read> recycled_read();

}  // namespace phasing
