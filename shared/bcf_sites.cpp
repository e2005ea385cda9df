#include "bcf_sites.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fatal_error.h"

namespace phasing {

namespace {

constexpr size_t magic_size = 5;  // "BCF", major 2, minor

uint32_t little_endian32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int32_t signed32(const char* at) { return static_cast<int32_t>(little_endian32(at)); }

// The value of `key` in a structured header line's `<...>` list, or nothing.
// A quoted value may hold commas; a contig's ID and IDX never do.
bool field_of(const std::string& line, const std::string& key, std::string& value) {
    const size_t open = line.find('<');
    if (open == std::string::npos) return false;
    size_t at = open + 1;
    while (at < line.size()) {
        const size_t equals = line.find('=', at);
        if (equals == std::string::npos) return false;
        const std::string name = line.substr(at, equals - at);
        size_t end = equals + 1;
        if (end < line.size() && line[end] == '"') {
            end = line.find('"', end + 1);
            if (end == std::string::npos) return false;
            ++end;
        }
        end = line.find_first_of(",>", end);
        if (end == std::string::npos) end = line.size();
        if (name == key) {
            value = line.substr(equals + 1, end - equals - 1);
            return true;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

bool starts_bcf(const char* data, size_t size) {
    return size >= 4 && std::memcmp(data, "BCF\2", 4) == 0;
}

void bcf_site_reader::damaged(const std::string& what) const {
    throw fatal_error(message::read_sites, path_ + ": " + what);
}

// The magic, the header's length and its text, whose ##contig lines number
// the chromosomes: in their order, or by their IDX fields where given.
bool bcf_site_reader::read_header() {
    if (held_.size() - at_ < magic_size + 4) return false;
    const uint32_t length = little_endian32(held_.data() + at_ + magic_size);
    if (held_.size() - at_ - magic_size - 4 < length) return false;
    const char* text = held_.data() + at_ + magic_size + 4;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* line_end = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!line_end) line_end = end;
        if (*line_end == '\n') ++line_number_;
        const std::string entry(line, static_cast<size_t>(line_end - line));
        if (entry.compare(0, 10, "##contig=<") == 0) {
            std::string id;
            if (!field_of(entry, "ID", id)) damaged("damaged file (a contig without ID)");
            size_t number = contigs_.size();
            std::string idx;
            if (field_of(entry, "IDX", idx)) {
                char* parsed_end = nullptr;
                errno = 0;
                const unsigned long long given = std::strtoull(idx.c_str(), &parsed_end, 10);
                if (idx.empty() || *parsed_end != '\0' || errno != 0 || idx[0] == '-' ||
                    given > std::numeric_limits<int32_t>::max())
                    damaged("damaged file (a contig's IDX)");
                number = static_cast<size_t>(given);
            }
            // An IDX far past the lines there are would take memory for nothing.
            if (number > contigs_.size() + (size_t{1} << 20)) damaged("damaged file (a contig's IDX)");
            if (number >= contigs_.size()) contigs_.resize(number + 1);
            contigs_[number] = id;
        }
        line = line_end + 1;
    }
    at_ += magic_size + 4 + length;
    header_read_ = true;
    return true;
}

// One record: its shared part begins with the chromosome's number and the
// 0-based position; the rest of it and the samples' part are passed over.
bool bcf_site_reader::read_record(site_list& sites) {
    if (held_.size() - at_ < 8) return false;
    const uint64_t shared = little_endian32(held_.data() + at_);
    const uint64_t individual = little_endian32(held_.data() + at_ + 4);
    if (shared < 8) damaged("damaged file (a record's length)");
    if (held_.size() - at_ - 8 < shared + individual) return false;
    const int32_t chromosome = signed32(held_.data() + at_ + 8);
    const int32_t position = signed32(held_.data() + at_ + 12);
    if (chromosome < 0 || static_cast<size_t>(chromosome) >= contigs_.size() ||
        contigs_[static_cast<size_t>(chromosome)].empty())
        damaged("damaged file (a record's chromosome number)");
    ++line_number_;
    if (position == std::numeric_limits<int32_t>::max())
        throw fatal_error(message::invalid_position(line_number_));
    add_site(sites, contigs_[static_cast<size_t>(chromosome)], position + 1, line_number_);
    at_ += 8 + shared + individual;
    return true;
}

void bcf_site_reader::take(const char* data, size_t size, site_list& sites) {
    // Only what is unread is kept: a large record or header waits whole.
    if (at_ > 0 && at_ >= held_.size() / 2) {
        held_.erase(0, at_);
        at_ = 0;
    }
    held_.append(data, size);
    if (!header_read_ && !read_header()) return;
    while (read_record(sites)) {
    }
}

void bcf_site_reader::finish() const {
    if (!header_read_) damaged("file ends inside the header");
    if (at_ != held_.size()) damaged("file ends inside a record");
}

}  // namespace phasing
