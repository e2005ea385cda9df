#include "bcf_sites.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "fatal_error.h"

namespace phasing {

namespace {

constexpr size_t magic_size = 5;  // "BCF", major 2, minor

uint32_t little_endian32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int32_t signed32(const char* at) { return static_cast<int32_t>(little_endian32(at)); }

// The value of `key` in a structured header line's `<key=value,...>` list:
// nothing when the key is not there, or when the list is not made of such
// items (a key holding ',', '<' or '>', an item without '=') as the library
// would refuse it. A quoted value may hold commas; a contig's ID and IDX
// never do.
bool field_of(const std::string& line, const std::string& key, std::string& value, bool& malformed) {
    malformed = false;
    const size_t open = line.find('<');
    if (open == std::string::npos) return false;
    size_t at = open + 1;
    bool found = false;
    while (at < line.size() && line[at] != '>') {
        const size_t equals = line.find('=', at);
        if (equals == std::string::npos) break;
        const std::string name = line.substr(at, equals - at);
        if (name.empty() || name.find_first_of(",<>") != std::string::npos) break;
        size_t end = equals + 1;
        if (end < line.size() && line[end] == '"') {
            end = line.find('"', end + 1);
            if (end == std::string::npos) break;
            ++end;
        }
        end = line.find_first_of(",>", end);
        if (end == std::string::npos) break;
        const std::string text = line.substr(equals + 1, end - equals - 1);
        // A key given twice has its first value, as the library reads it.
        if (name == key && !found) {
            if (text.find('<') != std::string::npos) break;
            value = text;
            found = true;
        }
        at = end + 1;
        if (line[end] == '>') return found;
    }
    malformed = true;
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
    const std::string text(held_.data() + at_ + magic_size + 4, length);
    // An IDX beyond twice the contig lines there are would take memory for
    // nothing (the library numbers them from 0 in their order).
    size_t contig_lines = 0;
    for (size_t at = text.find("##contig=<"); at != std::string::npos; at = text.find("##contig=<", at + 1))
        ++contig_lines;
    const size_t most_contigs = 2 * contig_lines + 1024;
    std::unordered_set<std::string> ids;
    for (size_t line = 0; line < text.size();) {
        size_t line_end = text.find('\n', line);
        if (line_end == std::string::npos) line_end = text.size();
        else ++line_number_;
        const std::string entry = text.substr(line, line_end - line);
        line = line_end + 1;
        if (entry.compare(0, 10, "##contig=<") != 0) continue;
        std::string id;
        bool malformed = false;
        if (!field_of(entry, "ID", id, malformed) || id.empty())
            damaged(malformed ? "damaged file (a contig line)" : "damaged file (a contig without ID)");
        // The library keeps the first line of an ID and passes over the others.
        if (!ids.insert(id).second) continue;
        size_t number = contigs_.size();
        std::string idx;
        if (field_of(entry, "IDX", idx, malformed)) {
            char* parsed_end = nullptr;
            errno = 0;
            const unsigned long long given = std::strtoull(idx.c_str(), &parsed_end, 10);
            if (idx.empty() || *parsed_end != '\0' || errno != 0 || idx[0] == '-' || given >= most_contigs)
                damaged("damaged file (a contig's IDX)");
            number = static_cast<size_t>(given);
        }
        if (number >= contigs_.size()) contigs_.resize(number + 1);
        if (!contigs_[number].empty()) damaged("damaged file (a contig's IDX)");
        contigs_[number] = id;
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
