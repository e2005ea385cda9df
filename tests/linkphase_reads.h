// Read pairs for the linkphase end-to-end tests: 100-base matches whose
// bases are 'A' except at chosen sites, written as SAM records.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "sam_text.h"

using site_letters = std::vector<std::pair<int, char>>;  // 1-based site, letter

// The bases of a 100-base read starting at 1-based `start`.
inline std::string read_bases(int start, const site_letters& letters) {
    std::string bases(100, 'A');
    for (const auto& letter : letters) {
        const int index = letter.first - start;
        if (index >= 0 && index < 100) bases[static_cast<size_t>(index)] = letter.second;
    }
    return bases;
}

inline std::string first_mate_record(const std::string& name, const std::string& chromosome,
                                     int start, const site_letters& letters) {
    return sam_record(name, 0x1 | 0x2 | 0x40, chromosome, start, "100M", read_bases(start, letters));
}

inline std::string second_mate_record(const std::string& name, const std::string& chromosome,
                                      int start, const site_letters& letters) {
    return sam_record(name, 0x1 | 0x2 | 0x80, chromosome, start, "100M", read_bases(start, letters));
}

// Read pair k of a group: first mate at first_start + k, second mate at
// mate_start + k, each with its own letters.
struct pair_group {
    int count;
    site_letters first_letters;
    site_letters mate_letters;
};

// The SAM records of groups of read pairs on one chromosome; read k overall
// (counted over all groups, from 0) starts at first_start + k.
inline std::string group_records(const std::string& prefix, const std::string& chromosome,
                                 int first_start, int mate_start,
                                 const std::vector<pair_group>& groups) {
    std::string records;
    int k = 0;
    for (const auto& group : groups)
        for (int i = 0; i < group.count; ++i, ++k) {
            const std::string name = prefix + std::to_string(k);
            records += first_mate_record(name, chromosome, first_start + k, group.first_letters);
            records += second_mate_record(name, chromosome, mate_start + k, group.mate_letters);
        }
    return records;
}

inline std::string joined(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& path : paths) list += (list.empty() ? "" : " ") + path;
    return list;
}
