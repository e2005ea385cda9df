/*
 * Runs the readers on arbitrary bytes and holds their results against a second account of the same
 * input: a line count and first field for sites lines, a reading in pieces for BCF, a normalised
 * text for BAM lists, and copies of copies for record tags. Where a check catches a fatal_error,
 * that is an accepted outcome as long as its message is one the check expects. A broken rule comes
 * back as a text, which fuzz_verdict turns into an abort. The alignment check keeps its input file
 * and reading setup in statics, made at its first call, and writes each input over the last.
 */
#include "fuzz_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "bam_list.h"
#include "bcf_sites.h"
#include "characters.h"
#include "reads/query_stream.h"
#include "reads/record_fields.h"
#include "reads/sample_file.h"
#include "fatal_error.h"
#include "site_list.h"

using namespace phasing;

namespace {

// The tables agree with each other and with the lines read so far.
std::string check_tables(const site_list& sites, size_t site_lines) {
    // The three tables are parallel, one entry per accepted site line, so an index into one must
    // serve for the others.
    if (sites.positions.size() != site_lines || sites.chromosome_ids.size() != site_lines ||
        sites.line_numbers.size() != site_lines)
        return "site tables of unequal length";
    if (sites.chromosome_index.size() != sites.chromosome_names.size())
        return "name index and name list differ in size";
    // With the sizes equal, each name found at its own index makes list and index one to one. A
    // name listed twice, at 0 and 2, fails at one of them, since the index holds one number for
    // it.
    for (size_t c = 0; c < sites.chromosome_names.size(); ++c) {
        const auto found = sites.chromosome_index.find(sites.chromosome_names[c]);
        if (found == sites.chromosome_index.end() || found->second != c)
            return "name index does not match the name list";
    }
    for (const uint32_t id : sites.chromosome_ids)
        if (id >= sites.chromosome_names.size()) return "chromosome id past the name list";
    return std::string();
}

}  // namespace

std::string check_sites_lines(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    site_list sites;
    size_t site_lines = 0;
    long long line_number = 0;
    // The step to the next line is at the foot of the loop. A closing newline starts no further
    // line: for "a\n" the next line would begin at `end`, and the loop stops.
    for (const char* line = text; line < end;) {
        const char* line_end = std::find(line, end, '\n');
        // Comment and empty lines count too, so the numbers are those of the input's lines, from
        // 1.
        ++line_number;
        // An empty line is no comment: if the reader accepts it, it must have added a site.
        const bool comment = line != line_end && *line == '#';
        try {
            add_site_line(sites, line, line_end, line_number);
        } catch (const fatal_error& error) {
            const std::string message = error.what();
            if (message != message::invalid_position(line_number) &&
                message != message::invalid_character(line_number))
                return "unexpected message: " + message;
            // A NUL byte has to be reported as an invalid character, ahead of any fault in the
            // position, and a comment line has no position to reject.
            if (message == message::invalid_position(line_number) &&
                (comment || std::memchr(line, '\0', static_cast<size_t>(line_end - line))))
                return "position rejected on a comment or NUL line";
            // The rejected line was not added to site_lines, so this also shows that it left
            // nothing behind in the tables.
            return check_tables(sites, site_lines);
        }
        // Tested before comments are set apart: a NUL byte must stop the reading in a comment line
        // as well.
        if (std::memchr(line, '\0', static_cast<size_t>(line_end - line)))
            return "line with a NUL byte accepted";
        if (!comment) {
            ++site_lines;
            // Without a tab the search ends at line_end, and the whole line is the name.
            const std::string name(line, std::find(line, line_end, '\t'));
            if (site_chromosome(sites, static_cast<int64_t>(site_lines) - 1) != name)
                return "site name is not the first field";
            if (sites.line_numbers.back() != line_number) return "wrong line number kept";
        }
        // The last line has no newline to step over; going on would move the pointer beyond the
        // end of the input.
        if (line_end == end) break;
        line = line_end + 1;
    }
    return check_tables(sites, site_lines);
}

namespace {

// The sites read from `data` fed in pieces of 1, 2, 3 ... bytes (`pieces`)
// or whole, with what stopped the reading, if anything.
struct bcf_reading {
    // Filled in place, so after a failure it still holds the sites added before it, and
    // check_bcf_sites compares those too.
    site_list sites;
    std::string failure;
};

bcf_reading read_bcf(const uint8_t* data, size_t size, bool pieces) {
    bcf_reading reading;
    bcf_site_reader reader("fuzz.bcf");
    const char* bytes = reinterpret_cast<const char*>(data);
    try {
        // For 7 bytes in pieces, the reader takes 1, 2, 3 and then the 1 left of a piece of 4.
        // Read whole, the first step covers everything. An empty input goes straight to finish().
        for (size_t at = 0, piece = 1; at < size; at += piece, ++piece) {
            if (!pieces) piece = size;
            reader.take(bytes + at, std::min(piece, size - at), reading.sites);
        }
        // Inside the try, so that a failure found only at the end of the input is recorded like
        // one found on the way.
        reader.finish();
    } catch (const fatal_error& error) {
        // The bar keeps the text from being empty even if message and detail were, as an empty
        // failure stands for a reading that went through.
        reading.failure = std::string(error.what()) + "|" + error.detail;
    }
    return reading;
}

}  // namespace

std::string check_bcf_sites(const uint8_t* data, size_t size) {
    const bcf_reading whole = read_bcf(data, size, false);
    const bcf_reading pieces = read_bcf(data, size, true);
    if (whole.failure != pieces.failure) return "pieces fail otherwise: " + whole.failure + " / " + pieces.failure;
    // rfind from 0 tests for a prefix: the failure text goes on with the detail, and the second
    // message with a line number.
    if (!whole.failure.empty() && whole.failure.rfind(message::read_sites, 0) != 0 &&
        whole.failure.rfind("Invalid position in sites file at line ", 0) != 0)
        return "unexpected message: " + whole.failure;
    if (whole.sites.positions != pieces.sites.positions ||
        whole.sites.line_numbers != pieces.sites.line_numbers ||
        whole.sites.chromosome_names != pieces.sites.chromosome_names)
        return "pieces read other sites";
    // Equal neighbours pass; only a step back fails.
    if (!std::is_sorted(whole.sites.line_numbers.begin(), whole.sites.line_numbers.end()))
        return "line numbers go back";
    // There is no separate count of sites here, so the positions give the expected size and the
    // check is that the tables agree with each other.
    return check_tables(whole.sites, whole.sites.positions.size());
}

std::string check_bam_list(const uint8_t* data, size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = split_bam_list(list);
    // The input with each run of white space made one blank, none at the ends.
    std::string normalised;
    // For "  a \t b " the leading blanks are dropped while the text is empty, the run after "a"
    // gives one blank, and the result is "a b " until the last blank is removed below.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!is_space(list[i])) {
            normalised += list[i];
        } else if (!normalised.empty() && normalised.back() != ' ') {
            normalised += ' ';
        }
    }
    if (!normalised.empty() && normalised.back() == ' ') normalised.pop_back();
    std::string joined;
    for (const auto& path : paths) {
        if (path.empty()) return "empty path";
        if (std::any_of(path.begin(), path.end(), is_space)) return "white space in a path";
        joined += (joined.empty() ? "" : " ") + path;
    }
    if (joined != normalised) return "paths are not the input's runs between white space";
    // A list already in its plainest form must split into the same paths, so splitting is stable.
    if (split_bam_list(joined) != paths) return "joining and splitting again changes the list";
    return std::string();
}

namespace {

// A file of the input's bytes, one per process, removed at exit.
struct input_file {
    std::string path = "/tmp/bam_reads_input." + std::to_string(getpid()) + ".bam";
    ~input_file() { std::remove(path.c_str()); }
    bool write(const uint8_t* data, size_t size) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(data, 1, size, file) == size;
        // fclose stands first so that the file is closed even after a short write. Its result
        // counts because buffered bytes may fail to reach the file only then.
        return std::fclose(file) == 0 && written;
    }
};

// The sites hold close neighbours, long jumps and a step back (101 to 90). With nine sites and
// four pools, the references start at pools 0, 1 and 2, so a site meets another pool on each
// reference.
std::vector<scheduled_query> fixed_queries() {
    std::vector<scheduled_query> queries;
    uint8_t pool = 0;
    for (int32_t ref = 0; ref < 3; ++ref)
        for (int32_t site : {1, 40, 100, 101, 90, 1000, 5000, 70000, 1 << 20}) {
            queries.push_back({pool, ref, site});
            pool = static_cast<uint8_t>((pool + 1) % 4);
        }
    return queries;
}

}  // namespace

std::string check_bam_reads(const uint8_t* data, size_t size) {
    static const input_file input;
    // The comma expression makes the setup part of a static's initialiser, so it runs once per
    // process, however many inputs follow.
    static const bool set_up = (set_up_reading({"", true, true}), true);
    (void)set_up;
    if (!input.write(data, size)) return std::string();  // no room to try
    const std::vector<scheduled_query> queries = fixed_queries();
    try {
        // Sort order and end marker are asked for just to run that code on the input; any answer
        // will do.
        sample_file_ptr file = open_sample_file(input.path);
        (void)declared_sort_order(*file);
        (void)has_end_of_file_marker(*file);
        for (const auto& entry : reference_ids(*file))
            if (entry.second < 0) return "negative reference identifier";
        // The stream takes over the file, so whatever needs the file itself, such as the reference
        // names, must come before this.
        auto stream = open_query_stream(
            std::move(file), std::make_shared<const std::vector<scheduled_query>>(queries), true);
        aligned_reads reads;
        // The queries are asked for in the very order of the schedule the stream was given.
        for (const auto& query : queries) {
            next_query_result(*stream, query.ref_id, query.site, reads);
            for (const auto& read : reads) {
                if (read->ref_id != query.ref_id) return "read on another reference";
                if (read->position >= query.site) return "read starting at or after the site";
                if (read->other_position < -1) return "other alignment at a negative position";
            }
        }
    } catch (const fatal_error& error) {
        const std::string message = error.what();
        if (message != message::open_bam && message != message::read_bam)
            return "unexpected message: " + message;
        // The 2 is the length of ": ". The size test then demands at least one character of reason
        // after it.
        if (error.detail.compare(0, input.path.size() + 2, input.path + ": ") != 0 ||
            error.detail.size() <= input.path.size() + 2)
            return "detail line without the path and a reason: " + error.detail;
    }
    return std::string();
}

std::string check_record_tags(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (last_other_alignment(text, "chr1") < -1) return "SA position below -1 from the text alone";
    (void)clipped_for_other_alignments(text);
    // Parsed at the first call and kept for the process. Its one sequence, chr1, is reference 0,
    // which the record below names for itself and its mate.
    static sam_hdr_t* header = [] {
        const std::string names = "@SQ\tSN:chr1\tLN:100000\n";
        return sam_hdr_parse(names.size(), names.c_str());
    }();
    bam1_t* record = bam_init1();
    if (!record || !header) return std::string();
    const char qname[] = "r1";
    const uint32_t cigar[] = {4u << BAM_CIGAR_SHIFT};  // 4M
    // The last argument only reserves room for the tags: their bytes are copied in afterwards, and
    // l_data is raised by `size` so that they count as part of the record. Flag 0x41 marks a
    // paired read that is the first mate.
    if (bam_set1(record, 2, qname, 0x41, 0, 99, 60, 1, cigar, 0, 299, 0, 4, "ACGT", "IIII", size) < 0) {
        bam_destroy1(record);
        return std::string();
    }
    if (size > 0) std::memcpy(bam_get_aux(record), data, size);
    record->l_data += static_cast<int>(size);
    find_other_alignments(true);
    record_place place;
    // Kept in a variable rather than returned at once, so that every outcome below passes the one
    // bam_destroy1 at the end.
    std::string failure;
    // A record without a place yields no read to compare and passes.
    if (place_of(*record, place)) {
        aligned_read direct, once, twice;
        record_words bytes, again;
        build_read(*record, place, header, direct);
        bam1_t copy = kept_record(bytes, keep_record(*record, bytes));
        build_read(copy, place, header, once);
        // Made from the first copy, not from the record, so that a loss in copying a compact
        // record shows even when the first copy agrees.
        const bam1_t copy_of_copy = kept_record(again, keep_record(copy, again));
        build_read(copy_of_copy, place, header, twice);
        // Testing the direct read is enough, as the next branch requires both copies to have the
        // same position.
        if (direct.other_position < -1) failure = "SA position below -1";
        else if (once.other_position != direct.other_position || twice.other_position != direct.other_position)
            failure = "compact copy gives another SA position";
        else if (once.mate_clipped != direct.mate_clipped || twice.mate_clipped != direct.mate_clipped)
            failure = "compact copy gives another mate clip";
        else if (once.aligned_bases != "ACGT" || twice.aligned_bases != "ACGT")
            failure = "compact copy gives other bases";
    }
    bam_destroy1(record);
    return failure;
}

int fuzz_verdict(const char* target, const std::string& failure) {
    if (failure.empty()) return 0;
    std::fprintf(stderr, "%s: %s\n", target, failure.c_str());
    std::abort();
}
