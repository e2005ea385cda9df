// An input file: its path as given on the command line (or made from one)
// and as it is opened.
#pragma once
#include <string>

namespace phasing {

struct input_path {
    std::string given;
    std::string opened;
};

}  // namespace phasing
