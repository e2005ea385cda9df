#include "htslib_file.h"

#include <htslib/bgzf.h>
#include <htslib/cram.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fatal_error.h"
#include "index_windows.h"
#include "record_fields.h"
#include "worker_pool.h"

namespace phasing {

namespace {

std::string reference_path;

[[noreturn]] void fail_opening(const std::string& path, const std::string& reason) {
    throw fatal_error(message::open_bam, path + ": " + reason);
}

// The path the library opens: "-", "stdin" and "stdout" name files in the
// current folder, never the standard streams.
std::string local_path(const std::string& path) {
    if (path == "-" || path == "stdin" || path == "stdout") return "./" + path;
    return path;
}

// Reads `count` bytes, or to the end when `out` is null; false when the data
// ends first or a block is damaged.
bool read_exactly(BGZF* stream, void* out, uint64_t count) {
    char skip[65536];
    while (count > 0) {
        const size_t part = count < sizeof skip ? static_cast<size_t>(count) : sizeof skip;
        if (bgzf_read(stream, out ? out : skip, part) != static_cast<ssize_t>(part)) return false;
        if (out) out = static_cast<char*>(out) + part;
        count -= part;
    }
    return true;
}

// Walks a BAM header before the library reads it, which makes buffers as
// large as the counts and lengths it states: a damaged header must fail as
// its data runs out, not ask for gigabytes first. Empty when sound.
std::string check_bam_header(BGZF* stream) {
    const char* const cut = "file ends inside the header";
    char magic[4];
    uint32_t text_length = 0;
    int32_t references = 0;
    if (!read_exactly(stream, magic, 4)) return cut;
    if (std::memcmp(magic, "BAM\1", 4) != 0) return "not a BAM file";
    if (!read_exactly(stream, &text_length, 4)) return cut;
    if (!read_exactly(stream, nullptr, text_length)) return cut;
    if (!read_exactly(stream, &references, 4)) return cut;
    // Far more than any genome assembly has.
    if (references < 0 || references > (1 << 28)) return "damaged header (reference count)";
    for (int32_t r = 0; r < references; ++r) {
        int32_t name_length = 0;
        if (!read_exactly(stream, &name_length, 4)) return cut;
        if (name_length <= 0 || name_length > (1 << 20))
            return "damaged header (reference name length)";
        if (!read_exactly(stream, nullptr, static_cast<uint64_t>(name_length) + 4)) return cut;
    }
    return std::string();
}

std::string sort_order_of(const char* text) {
    const std::string header = text ? text : "";
    if (header.compare(0, 4, "@HD\t") != 0) return std::string();
    const std::string line = header.substr(0, header.find('\n'));
    const size_t tag = line.find("\tSO:");
    if (tag == std::string::npos) return std::string();
    const size_t start = tag + 4;
    return line.substr(start, line.find_first_of("\t\r", start) - start);
}

// The names of the header read last, while a file holds them: the next
// file whose header names the same references shares them.
std::mutex last_names_lock;
std::weak_ptr<const header_names> last_names;

const char* name_of(const sam_hdr_t* header, int reference) {
    const char* name = sam_hdr_tid2name(header, reference);
    return name ? name : "";
}

std::shared_ptr<const header_names> names_of(const sam_hdr_t* header) {
    const int references = sam_hdr_nref(header);
    const std::lock_guard<std::mutex> guard(last_names_lock);
    if (auto last = last_names.lock(); last && last->in_order.size() == static_cast<size_t>(references)) {
        int r = 0;
        while (r < references && *last->in_order[static_cast<size_t>(r)] == name_of(header, r)) ++r;
        if (r == references) return last;
    }
    auto made = std::make_shared<header_names>();
    for (int r = 0; r < references; ++r) {
        // A name given twice keeps its first number, as the map's first entry.
        const auto entry = made->ids.emplace(name_of(header, r), r).first;
        made->in_order.push_back(&entry->first);
    }
    last_names = made;
    return made;
}

// The @RG lines of a header's text, which alone name its sample.
std::string read_group_lines(const char* text) {
    std::string lines;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        if (std::strncmp(line, "@RG\t", 4) == 0) lines.append(line, length).push_back('\n');
        line = end ? end + 1 : line + length;
    }
    return lines;
}

// Why hts_open failed, as errno tells it. The library gives ENOEXEC for a
// file of a kind it knows but cannot read alignments from (an index file,
// a BGZF-compressed text file).
std::string opening_failure() {
    return errno && errno != ENOEXEC ? std::strerror(errno) : "not a BAM file";
}

// What a file opened once more takes over from its first opening: where it
// is, and what its header told.
void take_header_facts(sample_file& g, const sample_file& f) {
    g.path = f.path;
    g.end_marker = f.end_marker;
    g.shared_names = f.shared_names;
    g.references = f.references;
    g.read_groups = f.read_groups;
    g.sort_order = f.sort_order;
}

void set_decoding_options(htsFile* file) {
    hts_set_opt(file, CRAM_OPT_DECODE_MD, 0);
    // A program that keeps reads until no more of them can come needs where
    // their mates lie too: without them, every read would seem to have no
    // mate to wait for, leave early and come back.
    hts_set_opt(file, CRAM_OPT_REQUIRED_FIELDS,
                SAM_QNAME | SAM_FLAG | SAM_RNAME | SAM_POS | SAM_MAPQ | SAM_CIGAR | SAM_SEQ |
                    (finds_other_alignments() ? SAM_RNEXT | SAM_PNEXT | SAM_AUX : 0));
}

bool set_cram_options(htsFile* file) {
    if (!reference_path.empty() &&
        hts_set_opt(file, CRAM_OPT_REFERENCE, reference_path.c_str()) != 0)
        return false;
    set_decoding_options(file);
    return true;
}

}  // namespace

sample_file::~sample_file() {
    chunks.reset();
    if (owned) bam_destroy1(owned);
    if (header) sam_hdr_destroy(header);
    if (file) hts_close(file);
}

void sample_file_closer::operator()(sample_file* file) const { delete file; }

namespace {

// REF_CACHE, or the library's own cache folder when it is not set:
// $XDG_CACHE_HOME/hts-ref, else ~/.cache/hts-ref, with its pattern of the
// sequences' checksums; a folder that does not exist without either.
std::string local_reference_cache() {
    const char* cache = std::getenv("REF_CACHE");
    if (cache && *cache) return cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = xdg && *xdg ? xdg : home && *home ? std::string(home) + "/.cache" : "";
    return base.empty() ? "/nonexistent" : base + "/hts-ref/%2s/%2s/%s";
}

}  // namespace

void set_up_reading(const reading_setup& setup) {
    // The programs' own lines are the only ones on standard error.
    hts_set_log_level(HTS_LOG_OFF);
    reference_path = setup.reference;
    hash_read_names(setup.name_hashes);
    find_other_alignments(setup.other_alignments);
    // Without REF_PATH (or with an empty one) the library would fetch CRAM
    // references from the network; a lookup in the local cache folder
    // instead: REF_CACHE, or where the library keeps its cache by default.
    const char* path = std::getenv("REF_PATH");
    if (!path || !*path) setenv("REF_PATH", local_reference_cache().c_str(), 1);
}

namespace {

// Whether one of the file's first records gives a base as '=' (the
// reference's base, as `samtools calmd -e` writes them: such files have
// them in almost every read); reading then goes back to the first record.
bool first_records_give_equals(sample_file& f) {
    bool found = false;
    for (int n = 0; n < 64 && !found; ++n) {
        // A damaged record is for the reading to report.
        if (bam_read1(f.file->fp.bgzf, f.record) < 0) break;
        const uint8_t* bases = bam_get_seq(f.record);
        for (int32_t i = 0; i < f.record->core.l_qseq && !found; ++i) found = bam_seqi(bases, i) == 0;
    }
    if (bgzf_seek(f.file->fp.bgzf, static_cast<int64_t>(f.first_record), SEEK_SET) != 0)
        fail_opening(f.path, "cannot seek in the file");
    return found;
}

}  // namespace

sample_file_ptr open_sample_file(const std::string& path) {
    const std::string local = local_path(path);
    struct stat info;
    if (stat(local.c_str(), &info) != 0) fail_opening(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail_opening(path, std::strerror(EISDIR));
    sample_file_ptr opened(new sample_file);
    sample_file& f = *opened;
    f.path = path;
    errno = 0;
    f.file = hts_open(local.c_str(), "r");
    if (!f.file) fail_opening(path, opening_failure());
    const htsFormat* format = hts_get_format(f.file);
    f.cram = format->format == cram;
    if (format->format == bam) {
        if (format->compression != bgzf) fail_opening(path, "not a BAM file (not in BGZF blocks)");
        const std::string fault = check_bam_header(f.file->fp.bgzf);
        if (!fault.empty()) fail_opening(path, fault);
        // A pipe goes back only within the block the library holds.
        if (bgzf_seek(f.file->fp.bgzf, 0, SEEK_SET) != 0)
            fail_opening(path, S_ISREG(info.st_mode) ? "cannot seek in the file"
                                                     : "cannot seek in the file (a pipe whose header "
                                                       "is larger than its first block)");
    } else if (!f.cram) {
        fail_opening(path, "not a BAM file");
    }
    if (f.cram && !set_cram_options(f.file))
        fail_opening(path, "reference " + reference_path + " cannot be read");
    const int marker = hts_check_EOF(f.file);
    f.end_marker = marker != 0;
    f.header = sam_hdr_read(f.file);
    f.names = f.header;
    if (!f.header) fail_opening(path, "damaged header");
    f.references = sam_hdr_nref(f.header);
    if (!f.cram) f.first_record = static_cast<uint64_t>(bgzf_tell(f.file->fp.bgzf));
    const char* text = sam_hdr_str(f.header);
    f.shared_names = names_of(f.header);
    f.read_groups = read_group_lines(text);
    f.sort_order = sort_order_of(text);
    f.owned = bam_init1();
    if (!f.owned) throw std::bad_alloc();
    f.record = f.owned;
    // A pipe cannot be read twice; it goes unchecked.
    if (!f.cram && S_ISREG(info.st_mode)) f.equals_bases = first_records_give_equals(f);
    if (f.cram) {
        // A CRAM file's bases need its reference: find out now whether it is
        // there, not after the run has read for hours.
        if (sam_read1(f.file, f.header, f.record) < -1)
            fail_reading(f, reference_path.empty()
                                ? "reference sequence not found (give it with --reference)"
                                : "reference sequence not found in " + reference_path +
                                      " (or not the one the file was made with)");
        f.record_waiting = true;
    }
    return opened;
}

void check_readable_again(const std::string& path) {
    struct stat info;
    if (stat(local_path(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw fatal_error(message::read_bam,
                          path + ": cannot be read again (not a regular file, such as a pipe)");
}

sample_file_ptr reopen_bam(const sample_file& f) {
    sample_file_ptr opened(new sample_file);
    sample_file& g = *opened;
    take_header_facts(g, f);
    g.first_record = f.first_record;
    g.names = f.names;
    errno = 0;
    g.file = hts_open(local_path(f.path).c_str(), "r");
    if (!g.file) fail_opening(f.path, opening_failure());
    if (hts_get_format(g.file)->format != bam) fail_opening(f.path, "not a BAM file");
    g.owned = bam_init1();
    if (!g.owned) throw std::bad_alloc();
    g.record = g.owned;
    if (!seek_offset(g, f.first_record)) fail_opening(f.path, "cannot seek in the file");
    return opened;
}

const std::string& file_path(const sample_file& file) { return file.path; }

std::string opened_path(const std::string& path) { return local_path(path); }

std::vector<input_path> index_files_beside(const std::string& path) {
    std::vector<input_path> files;
    for (const bool cram : {false, true}) {
        const auto given = index_file_candidates(path, cram);
        const auto opened = index_file_candidates(local_path(path), cram);
        for (size_t i = 0; i < given.size() && i < opened.size(); ++i)
            files.push_back({given[i], opened[i]});
    }
    return files;
}

std::vector<input_path> given_reference_files() {
    if (reference_path.empty()) return {};
    // A bgzipped FASTA is read through its .gzi as well.
    return {{reference_path, reference_path},
            {reference_path + ".fai", reference_path + ".fai"},
            {reference_path + ".gzi", reference_path + ".gzi"}};
}

std::string reading_library_version() { return std::string("htslib ") + hts_version(); }

const std::string& read_group_text(const sample_file& file) { return file.read_groups; }

const std::unordered_map<std::string, int32_t>& reference_ids(const sample_file& file) {
    return file.shared_names->ids;
}

std::string declared_sort_order(const sample_file& file) { return file.sort_order; }

bool has_end_of_file_marker(const sample_file& file) { return file.end_marker; }

bool gives_equals_bases(const sample_file& file) { return file.equals_bases; }

int32_t reference_id(const std::unordered_map<std::string, int32_t>& ids, const std::string& name) {
    const auto found = ids.find(name);
    return found == ids.end() ? -1 : found->second;
}

void fail_reading(const sample_file& file, const std::string& reason) {
    throw fatal_error(message::read_bam, file.path + ": " + reason);
}

namespace {

// As the library's own reading checks them: a record's reference numbers,
// its own and its mate's, name references of the header, or none (-1).
bool reference_numbers_fit(const sample_file& f) {
    const bam1_core_t& core = f.record->core;
    return core.tid >= -1 && core.tid < f.references && core.mtid >= -1 && core.mtid < f.references;
}

// The next record, as read_record gives it, its reference numbers unchecked.
bool read_next_record(sample_file& f) {
    if (f.record_waiting) {
        f.record_waiting = false;
        return true;
    }
    f.built.reset();
    if (f.chunks) {
        uint64_t resume = 0;
        if (take_chunked_record(*f.chunks, f.view, f.built, resume)) {
            f.record = &f.view;
            return true;
        }
        f.chunks.reset();
        if (!seek_offset(f, resume)) fail_reading(f, "cannot seek in the file");
    }
    f.record = f.owned;
    if (f.cram) {
        const int status = sam_read1(f.file, f.header, f.record);
        if (status >= 0) return true;
        if (status == -1) return false;
        fail_reading(f, "damaged file, or a reference sequence not found");
    }
    BGZF* stream = f.file->fp.bgzf;
    const int status = bam_read1(stream, f.record);
    if (status >= 0) return true;
    if (status == -1 && stream->errcode == 0) return false;
    if (stream->errcode != 0) {
        // A block cut short reads as damaged, or as a failed read, depending
        // on the threads; in a file without its end marker it is taken as
        // cut short.
        fail_reading(f, f.end_marker ? "damaged compressed block"
                                     : "file ends inside a compressed block");
    }
    const bam1_core_t& core = f.record->core;
    const bool cigar_read = f.record->l_data > 0 &&
        int64_t{core.l_qname} + 4 * int64_t{core.n_cigar} <= int64_t{f.record->l_data};
    if (status == -4 && cigar_read && core.n_cigar > 0 && core.l_qseq > 0 &&
        (core.flag & BAM_FUNMAP) == 0 &&
        bam_cigar2qlen(core.n_cigar, bam_get_cigar(f.record)) != core.l_qseq)
        fail_reading(f, "damaged record (CIGAR and sequence lengths differ)");
    // A record cut short by the end of the data reads as damaged too; what
    // follows it tells the two apart.
    char next;
    if (status == -4 && bgzf_read(stream, &next, 1) != 0) fail_reading(f, "damaged record");
    fail_reading(f, "file ends inside a record");
}

}  // namespace

bool read_record(sample_file& f) {
    const bool read = read_next_record(f);
    if (read && !f.cram && !reference_numbers_fit(f)) fail_reading(f, "damaged record (reference number)");
    return read;
}

uint64_t tell_offset(sample_file& f) {
    if (f.chunks) return chunked_offset(*f.chunks);
    return static_cast<uint64_t>(bgzf_tell(f.file->fp.bgzf));
}

bool seek_offset(sample_file& f, uint64_t offset) {
    if (f.chunks) {
        move_chunked_reading(*f.chunks, offset);
        return true;
    }
    return bgzf_seek(f.file->fp.bgzf, static_cast<int64_t>(offset), SEEK_SET) == 0;
}

namespace {

// Puts the file on the pool. For a BAM file the library starts a reading
// thread of its own there, without checking that it started, and a file
// whose thread did not start ends the run when it is closed: a thread
// started and ended just before tells that the system lets one more start
// (or throws fatal_error, as every thread the programs start does).
void attach_pool(htsFile* file, htsThreadPool* pool) {
    if (hts_get_format(file)->format != cram) start_thread([] {}).join();
    hts_set_thread_pool(file, pool);
}

}  // namespace

bool return_to(sample_file& f, uint64_t offset) {
    // The index that cut the chunks is not to be trusted either.
    f.chunks.reset();
    if (!f.pool) {
        f.file->fp.bgzf->errcode = 0;
        return seek_offset(f, offset);
    }
    // A stream inflated on the thread pool stops its reading thread at a
    // damaged block, and a seek would then wait for it for ever: the file
    // is opened anew instead, on the same pool.
    hts_close(f.file);
    f.file = hts_open(local_path(f.path).c_str(), "r");
    if (!f.file) return false;
    attach_pool(f.file, f.pool);
    return seek_offset(f, offset);
}

uint64_t cram_read_position(sample_file& f) {
    return static_cast<uint64_t>(htell(cram_fd_get_fp(f.file->fp.cram)));
}

sample_file_ptr reopen_cram_at(const sample_file& f, uint64_t offset) {
    sample_file_ptr opened(new sample_file);
    sample_file& g = *opened;
    take_header_facts(g, f);
    g.cram = true;
    g.warned_unsorted = f.warned_unsorted;
    g.file = hts_open(local_path(f.path).c_str(), "r");
    if (!g.file || hts_get_format(g.file)->format != cram) return nullptr;
    if (f.pool) {
        // Decoding on the thread pool, the library loads a chromosome's
        // reference sequence whole: the new handle takes over the one loaded
        // for `file` (the library counts the handles sharing it) instead of
        // loading it again. Without the pool it loads only the stretches
        // the containers need, which sharing would make whole chromosomes.
        refs_t* loaded = cram_get_refs(f.file);
        if (!loaded || hts_set_opt(g.file, CRAM_OPT_SHARED_REF, loaded) != 0) return nullptr;
        set_decoding_options(g.file);
    } else if (!set_cram_options(g.file)) {
        return nullptr;
    }
    g.header = sam_hdr_read(g.file);
    g.names = g.header;
    g.owned = bam_init1();
    g.record = g.owned;
    if (!g.header || !g.record || sam_hdr_nref(g.header) != sam_hdr_nref(f.header)) return nullptr;
    // Nothing of the data has been read yet: the next record is the first
    // of the container at `offset`.
    if (cram_seek(g.file->fp.cram, static_cast<off_t>(offset), SEEK_SET) != 0) return nullptr;
    if (f.pool) {
        g.pool = f.pool;
        attach_pool(g.file, f.pool);
    }
    return opened;
}

std::string local_file_path(const sample_file& f) { return local_path(f.path); }

uint64_t file_size(const sample_file& f) {
    struct stat info;
    if (stat(local_path(f.path).c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

void use_thread_pool(sample_file& f, htsThreadPool& pool) {
    f.pool = &pool;
    attach_pool(f.file, &pool);
}

void read_in_chunks(sample_file& f, std::vector<uint64_t> record_starts,
                    const std::shared_ptr<chunk_decoders>& decoders, const chunk_plan& plan) {
    if (f.cram || f.record_waiting || f.pool || !decoders) return;
    chunk_plan with_header = plan;
    with_header.header = f.names;
    f.chunks = start_chunked_reading(local_path(f.path), tell_offset(f), std::move(record_starts),
                                     decoders, with_header);
}

void mark_unsorted_warned(sample_file& f) { f.warned_unsorted = true; }

void warn_unsorted(sample_file& f) {
    if (f.warned_unsorted) return;
    f.warned_unsorted = true;
    print_error_line("Warning: input BAM file " + f.path +
                     " is not sorted by coordinate; reads may be missed.");
}

}  // namespace phasing
