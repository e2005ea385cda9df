// A sites file in BCF, the binary form of VCF: the chromosome and position
// of every record, numbered as the lines of the VCF text it stands for.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "site_list.h"

namespace phasing {

// Whether the file's first (decompressed) bytes are a BCF file's.
bool starts_bcf(const char* data, size_t size);

// Takes the decompressed file in pieces of any size. A record's line number
// counts the header's lines first, as in the VCF that `bcftools view
// --no-version` prints.
class bcf_site_reader {
public:
    explicit bcf_site_reader(std::string path) : path_(std::move(path)) {}
    // Adds the site of every record the bytes complete; throws fatal_error
    // ("Could not read sites file.", with the file and the reason) on a
    // damaged header or record.
    void take(const char* data, size_t size, site_list& sites);
    // At the end of the file: throws when it ends inside the header or a record.
    void finish() const;

private:
    bool read_header();
    bool read_record(site_list& sites);
    [[noreturn]] void damaged(const std::string& what) const;

    std::string path_;
    std::string held_;  // bytes taken, not yet read
    size_t at_ = 0;     // the first unread byte of held_
    bool header_read_ = false;
    std::vector<std::string> contigs_;  // by the number records give them
    long long line_number_ = 0;
};

}  // namespace phasing
