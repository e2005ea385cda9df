/*
 * Checks the reading of a sites file, as text and as BCF, into a list of chromosome names and
 * positions. Most cases pass bytes to a helper that writes them to a scratch file, opens and reads
 * it, and hands back either the sites or the fatal message; the sites are then compared by name
 * and position. The BCF cases first have bcftools convert a small VCF, then compare the result
 * with the text reading or change chosen bytes to provoke a given failure. They need bcftools on
 * the command path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "fatal_error.h"
#include "program_run.h"
#include "site_list.h"

using namespace phasing;

namespace {

// After a failure `sites` is still empty, since it is assigned only once reading has finished.
// Tests therefore check `error` before they look at the sites.
struct read_result {
    site_list sites;
    std::string error;  // the fatal message, empty when the file was read
};

// Goes through a real file so that opening and reading are both exercised. The file has no
// extension, so the format has to be told from its content. Only fatal_error becomes a message;
// another exception leaves this function and fails the test.
read_result read_text(const std::string& text) {
    scratch_dir dir;
    write_file(dir.file("sites"), text);
    read_result result;
    try {
        sites_input input = open_sites_file(dir.file("sites"));
        result.sites = read_sites(input);
    } catch (const fatal_error& error) {
        result.error = error.what();
    }
    return result;
}

// One site with its name spelled out, so that lists can be compared without regard to how
// site_list stores names.
struct site {
    std::string chromosome;
    int32_t position;
    bool operator==(const site& other) const {
        return chromosome == other.chromosome && position == other.position;
    }
};

// GoogleTest prints sites with this when a comparison fails. The quotes make an empty name or one
// with spaces at its ends visible.
std::ostream& operator<<(std::ostream& out, const site& s) {
    return out << '"' << s.chromosome << "\" " << s.position;
}

// Uses the lookup functions, not the list's fields, so each comparison tests them as well.
std::vector<site> sites_of(const site_list& sites) {
    std::vector<site> all;
    for (int64_t i = 0; i < site_count(sites); ++i)
        all.push_back({site_chromosome(sites, i), site_position(sites, i)});
    return all;
}

}  // namespace

TEST(sites_file, one_site_line) {
    // The name is everything before the first tab, spaces included, and may be empty. The position
    // takes leading spaces, a sign and digits, and stops at the first other character: `1500abc`
    // gives 1500 and `0x10` gives 0. A `#` marks a comment only as the line's first character.
    const struct {
        const char* line;
        site expected;
    } cases[] = {
        {"chr1\t1500\trs1\tA\tG", {"chr1", 1500}},
        {"chr1\t1500abc", {"chr1", 1500}},
        {"chr1\t-7", {"chr1", -7}},
        {"chr1\t 42", {"chr1", 42}},
        {"chr1\t0x10", {"chr1", 0}},
        {"chr1\t1500\r", {"chr1", 1500}},
        {"chr1\t1500 \tx\ty", {"chr1", 1500}},
        {" chr1 \t5", {" chr1 ", 5}},
        {"  #x\t5", {"  #x", 5}},
        {"\t5", {"", 5}},
        {"chr 1:2\t9", {"chr 1:2", 9}},
    };
    for (const auto& c : cases) {
        const read_result result = read_text(std::string(c.line) + "\n");
        ASSERT_EQ(result.error, "") << c.line;
        EXPECT_EQ(sites_of(result.sites), std::vector<site>{c.expected}) << c.line;
    }
}

TEST(sites_file, comment_lines_take_no_index) {
    const read_result result =
        read_text("##fileformat=VCFv4.2\n#CHROM\tPOS\nchr1\t100\n#between\nchr1\t200\n");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(sites_of(result.sites), (std::vector<site>{{"chr1", 100}, {"chr1", 200}}));
    EXPECT_EQ(result.sites.line_numbers, (std::vector<long long>{3, 5}));
}

TEST(sites_file, vcf_with_samples_reads_the_first_two_columns) {
    const read_result result = read_text(
        "##fileformat=VCFv4.2\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts0\ts1\n"
        "chr7\t1500\trs1\tA\tG\t50\tPASS\tDP=10\tGT\t0/1\t1/1\n"
        "chr7\t1530\t.\tC\tT\t50\tPASS\t.\tGT\t0/0\t0/1\n");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(sites_of(result.sites), (std::vector<site>{{"chr7", 1500}, {"chr7", 1530}}));
}

TEST(sites_file, crlf_line_ends_read_the_same_positions) {
    const std::string lf = "#h\nchr1\t1500\nchr1\t1530\trs2\nchr2\t7\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const read_result plain = read_text(lf);
    const read_result dos = read_text(crlf);
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(dos.error, "");
    EXPECT_EQ(sites_of(dos.sites), sites_of(plain.sites));
}

// A UTF-8 byte order mark before the first line is not part of it.
TEST(sites_file, byte_order_mark_is_passed_over) {
    // The second literal is split after the mark because a hex escape takes in every hex digit
    // that follows, and the `c` of chr1 is one. The first needs no split, as `#` is not a hex
    // digit; it also shows that a comment is still recognised after the mark.
    for (const char* text : {"\xEF\xBB\xBF##fileformat=VCFv4.2\nchr1\t5\n", "\xEF\xBB\xBF" "chr1\t5\n"}) {
        const read_result result = read_text(text);
        ASSERT_EQ(result.error, "") << text;
        EXPECT_EQ(sites_of(result.sites), (std::vector<site>{{"chr1", 5}})) << text;
    }
    // Only at the start of the file.
    EXPECT_EQ(sites_of(read_text("chr1\t5\n\xEF\xBB\xBF" "chr1\t6\n").sites),
              (std::vector<site>{{"chr1", 5}, {"\xEF\xBB\xBF" "chr1", 6}}));
}

TEST(sites_file, last_line_without_newline_is_read) {
    const read_result result = read_text("chr1\t100\nchr1\t200");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(sites_of(result.sites), (std::vector<site>{{"chr1", 100}, {"chr1", 200}}));
}

TEST(sites_file, distinct_names_are_case_sensitive_and_counted_once) {
    const read_result result =
        read_text("chr1\t1\nChr1\t2\nchr2\t3\nchr1\t4\nchr2\t5\n");
    ASSERT_EQ(result.error, "");
    // Names are kept in the order they first appear. Five sites share three names, and site 3
    // finds the first of them again.
    EXPECT_EQ(result.sites.chromosome_names, (std::vector<std::string>{"chr1", "Chr1", "chr2"}));
    EXPECT_EQ(site_count(result.sites), 5);
    EXPECT_EQ(site_chromosome(result.sites, 3), "chr1");
}

TEST(sites_file, lookup_past_the_last_site) {
    const read_result result = read_text("chr1\t100\n");
    ASSERT_EQ(result.error, "");
    // Index 1 is one past the only site; the lookups answer with position 0 and an empty name
    // instead of failing.
    EXPECT_EQ(site_position(result.sites, 1), 0);
    EXPECT_EQ(site_chromosome(result.sites, 1), "");
}

// same_chromosome agrees with comparing site_chromosome's names, past the
// list too, where a chromosome of no name lies (a line may name none).
TEST(sites_file, same_chromosome_as_the_names_give_it) {
    const read_result result = read_text("chr1\t1\nchr2\t2\nchr1\t3\n\t4\n");
    ASSERT_EQ(result.error, "");
    // Sites 0 to 3 exist, so -1, 4 and 5 lie outside the list and have the empty name. Site 3 has
    // an empty name too, so it must count as the same chromosome as those three, while sites 0 and
    // 2 match through chr1.
    for (int64_t a = -1; a <= 5; ++a)
        for (int64_t b = -1; b <= 5; ++b)
            EXPECT_EQ(same_chromosome(result.sites, a, b),
                      site_chromosome(result.sites, a) == site_chromosome(result.sites, b))
                << a << " " << b;
}

TEST(sites_file, only_comments_or_nothing_gives_no_sites) {
    for (const char* text : {"", "#a\n#b\n", "#no newline"}) {
        const read_result result = read_text(text);
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(site_count(result.sites), 0) << text;
    }
}

TEST(sites_file, site_line_without_a_position_names_its_line) {
    // Line numbers in the message count comment lines as well. A blank line is not skipped but
    // fails as a site without a position, and so does a column heading that lacks its `#`. Two
    // tabs in a row leave the position column empty. 2147483648 and -2147483649 are each one step
    // outside the 32-bit range.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"#c\nchr1\t100\n\nchr1\t200\n", "Invalid position in sites file at line 3."},
        {"chr1\t100\nchr1\n", "Invalid position in sites file at line 2."},
        {"chr1\r\n", "Invalid position in sites file at line 1."},
        {"##x\n#y\nCHROM\tPOS\nchr1\t5\n", "Invalid position in sites file at line 3."},
        {"chr1\t\t100\n", "Invalid position in sites file at line 1."},
        {"chr1\tabc\n", "Invalid position in sites file at line 1."},
        {"#a\n#b\n#c\nchr1\t2147483648\n", "Invalid position in sites file at line 4."},
        {"chr1\t-2147483649\n", "Invalid position in sites file at line 1."},
        {"chr1\t1\nchr1\t2\nchr1", "Invalid position in sites file at line 3."},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text(c.text).error, c.error) << c.text;
}

TEST(sites_file, limits_of_the_position_range_are_read) {
    const read_result result = read_text("chr1\t2147483647\nchr1\t-2147483648\n");
    ASSERT_EQ(result.error, "");
    // The lowest value is written as a subtraction because 2147483648, before the minus is
    // applied, does not fit a 32-bit int.
    EXPECT_EQ(sites_of(result.sites),
              (std::vector<site>{{"chr1", 2147483647}, {"chr1", -2147483647 - 1}}));
}

TEST(sites_file, unopenable_file) {
    scratch_dir dir;
    // A directory must be refused as well as a missing file, and already on opening, before any
    // read.
    for (const std::string& path : {dir.file("missing"), dir.path}) {
        try {
            open_sites_file(path);
            ADD_FAILURE() << path << " opened";
        } catch (const fatal_error& error) {
            EXPECT_STREQ(error.what(), "Could not open sites file.");
        }
    }
}

namespace {

// A VCF of two chromosomes (the second with a position that goes back) and
// its BCF copies made by bcftools: compressed, and uncompressed. Its header
// is as bcftools writes it, PASS line included, so that the lines agree.
const char* const bcf_vcf_text =
    "##fileformat=VCFv4.2\n"
    "##FILTER=<ID=PASS,Description=\"All filters passed\">\n"
    "##contig=<ID=chr1,length=5000>\n"
    "##contig=<ID=HLA-A*01:01,length=5000>\n"
    "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Depth, raw\">\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts0\ts1\n"
    "chr1\t1\trs1\tA\tG\t50\tPASS\tDP=10\tGT\t0/1\t1/1\n"
    "chr1\t1500\t.\tC\tT,G\t.\t.\t.\tGT\t0/0\t1/2\n"
    "HLA-A*01:01\t4000\t.\tCAT\tC\t.\t.\t.\tGT\t0/1\t0/0\n"
    "HLA-A*01:01\t3000\t.\tA\tT\t.\t.\t.\tGT\t./.\t0/1\n"
    "chr1\t5000\t.\tA\tT\t.\t.\t.\tGT\t0/1\t0/1\n";

// Converts the VCF text above with bcftools and returns the bytes of the result; `format` is `b`
// for compressed or `u` for uncompressed. --no-version keeps bcftools from adding header lines of
// its own, which would shift the line numbers. A failed command throws runtime_error, which the
// tests' fatal_error handlers do not catch, so it is not mistaken for a read failure.
std::string make_bcf(const scratch_dir& dir, const std::string& name, const char* format) {
    write_file(dir.file("sites.vcf"), bcf_vcf_text);
    const std::string command = std::string("bcftools view --no-version -O") + format + " -o '" +
                                dir.file(name) + "' '" + dir.file("sites.vcf") + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("bcftools could not make " + name);
    return read_file(dir.file(name));
}

}  // namespace

// A BCF file gives the sites and line numbers of the VCF text it was made
// from, compressed or not.
TEST(sites_file, bcf_reads_as_its_vcf) {
    const read_result text = read_text(bcf_vcf_text);
    ASSERT_EQ(text.error, "");
    scratch_dir dir;
    for (const char* format : {"b", "u"}) {
        const read_result bcf = read_text(make_bcf(dir, "sites.bcf", format));
        ASSERT_EQ(bcf.error, "") << format;
        EXPECT_EQ(sites_of(bcf.sites), sites_of(text.sites)) << format;
        EXPECT_EQ(bcf.sites.line_numbers, text.sites.line_numbers) << format;
        EXPECT_EQ(bcf.sites.chromosome_names, text.sites.chromosome_names) << format;
    }
}

// A BCF file cut short, or whose record names a chromosome the header
// lacks, is a read failure that names the file and what is wrong.
TEST(sites_file, damaged_bcf_is_a_read_failure) {
    scratch_dir dir;
    const std::string whole = make_bcf(dir, "sites.ubcf", "u");
    // A BCF file starts with five magic bytes and a four-byte header length, then the header text,
    // so the first record begins at 9 plus that length. The uncompressed form is used so that
    // bytes can be changed at such offsets.
    uint32_t header_length;
    std::memcpy(&header_length, whole.data() + 5, 4);
    const size_t first_record = 9 + header_length;
    std::string foreign_chromosome = whole;
    // A record opens with two four-byte lengths, and its chromosome number follows at offset 8.
    // The header has only contigs 0 and 1, so 7 names none.
    foreign_chromosome[first_record + 8] = 7;
    std::string short_record = whole;
    short_record[first_record] = 4;  // the shared part shorter than its two first fields
    // The length is four bytes with the lowest first, so clearing the other three makes it exactly
    // 4, where chromosome and position alone take 8.
    short_record[first_record + 1] = short_record[first_record + 2] = short_record[first_record + 3] = 0;
    const struct {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {whole.substr(0, 7), "file ends inside the header"},
        {whole.substr(0, first_record - 1), "file ends inside the header"},
        {whole.substr(0, first_record + 3), "file ends inside a record"},
        {whole.substr(0, whole.size() - 1), "file ends inside a record"},
        {foreign_chromosome, "damaged file (a record's chromosome number)"},
        {short_record, "damaged file (a record's length)"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("damaged"), c.bytes);
        try {
            sites_input input = open_sites_file(dir.file("damaged"));
            read_sites(input);
            ADD_FAILURE() << c.reason << ": read";
        } catch (const fatal_error& error) {
            // The message is the same for every kind of damage; the path and the reason are in
            // `detail`.
            EXPECT_STREQ(error.what(), "Could not read sites file.") << c.reason;
            EXPECT_EQ(error.detail, dir.file("damaged") + ": " + c.reason);
        }
    }
}

// Headers as the library takes them: the first line of a contig ID counts
// and a second is passed over; a contig line that is not a list of
// key=value items, or an IDX far past the lines there are, is damage.
TEST(sites_file, bcf_headers_are_taken_as_the_library_takes_them) {
    scratch_dir dir;
    const std::string whole = make_bcf(dir, "sites.ubcf", "u");
    uint32_t length;
    std::memcpy(&length, whole.data() + 5, 4);
    const std::string header = whole.substr(9, length);
    const std::string records = whole.substr(9 + length);
    // The file with its header text changed by `change`.
    const auto with_header = [&](const std::function<std::string(std::string)>& change) {
        // The length field is rebuilt to match the changed text, lowest byte first: 300 becomes 2C
        // 01 00 00 in hex. With the old length, the records would be looked for at the wrong
        // place.
        const std::string text = change(header);
        const auto size = static_cast<uint32_t>(text.size());
        std::string bytes = whole.substr(0, 5);
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((size >> shift) & 0xff);
        return bytes + text + records;
    };
    // Changes the first occurrence only, and returns the text as it was when `from` is not in it.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Without IDX fields, a second chr1 line takes no number: the second
    // contig is still HLA-A*01:01.
    const auto no_idx = [](std::string text) {
        // Removes each field up to but not including the closing `>`, so the line stays well
        // formed. The loop ends when no field is left.
        for (size_t at; (at = text.find(",IDX=")) != std::string::npos;)
            text.erase(at, text.find('>', at) - at);
        return text;
    };
    const read_result twice = read_text(with_header([&](std::string text) {
        // The records still refer to HLA-A*01:01 as contig 1. Had the repeated line taken that
        // number, their sites would be read as chr1.
        return replaced(no_idx(text), "##contig=<ID=HLA", "##contig=<ID=chr1,length=5000>\n##contig=<ID=HLA");
    }));
    ASSERT_EQ(twice.error, "");
    EXPECT_EQ(twice.sites.chromosome_names, (std::vector<std::string>{"chr1", "HLA-A*01:01"}));
    // A key given twice in a line: its first value counts.
    const read_result first_value = read_text(with_header([&](std::string text) {
        return replaced(replaced(text, "ID=chr1,", "ID=chr1,ID=chrQ,"), "IDX=0>", "IDX=0,IDX=1>");
    }));
    ASSERT_EQ(first_value.error, "");
    EXPECT_EQ(first_value.sites.chromosome_names, (std::vector<std::string>{"chr1", "HLA-A*01:01"}));
    // The first change leaves an item `hr1` without a `=`, and the third a line without an ID.
    // `IDX=1>` is first found on the HLA contig's line: 5000 is far beyond the header's lines, and
    // 0 is already chr1's number.
    const struct {
        std::function<std::string(std::string)> change;
        const char* reason;
    } damaged[] = {
        {[&](std::string text) { return replaced(text, "ID=chr1,", "ID=c,hr1,"); }, "damaged file (a contig line)"},
        {[&](std::string text) { return replaced(text, "ID=chr1,", "ID=<chr1,"); }, "damaged file (a contig line)"},
        {[&](std::string text) { return replaced(text, "ID=chr1,", "length=5,"); }, "damaged file (a contig without ID)"},
        {[&](std::string text) { return replaced(text, "IDX=1>", "IDX=5000>"); }, "damaged file (a contig's IDX)"},
        {[&](std::string text) { return replaced(text, "IDX=1>", "IDX=0>"); }, "damaged file (a contig's IDX)"},
    };
    for (const auto& d : damaged) {
        write_file(dir.file("damaged"), with_header(d.change));
        try {
            sites_input input = open_sites_file(dir.file("damaged"));
            read_sites(input);
            ADD_FAILURE() << d.reason << ": read";
        } catch (const fatal_error& error) {
            EXPECT_EQ(error.detail, dir.file("damaged") + ": " + d.reason);
        }
    }
}
