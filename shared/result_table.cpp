/*
 * Builds the table's header and rows as text and writes them to its file. Opening comes first and
 * sets the `open` flag, without which writing rows, finishing and placing return at once. Rows go
 * in stage by stage; then the file is finished and, last, placed, which clears the flag. The
 * chromosome names stored at opening let each row read its site's position off the key.
 */
#include "result_table.h"

#include "fatal_error.h"

namespace phasing {

namespace {

// An optional minus, then at least one digit: "-5" passes, while "-", "+5" and an empty range do
// not.
bool is_number_field(const std::string& text, size_t begin, size_t end) {
    if (begin < end && text[begin] == '-') ++begin;
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The colon-separated number fields of key from `begin`; false when some
// field is not a number.
bool number_fields(const std::string& key, size_t begin, std::vector<std::string>& fields) {
    fields.clear();
    while (true) {
        size_t end = key.find(':', begin);
        if (end == std::string::npos) end = key.size();
        // A key ending in ':' fails here on its empty last field. After a false return, `fields`
        // may still hold the numbers before the bad one, so it must not be used.
        if (!is_number_field(key, begin, end)) return false;
        fields.push_back(key.substr(begin, end - begin));
        if (end == key.size()) return true;
        begin = end + 1;
    }
}

// Entries AC with 3 and GT with 1 give "AC:3,GT:1"; an empty tally gives an empty cell.
std::string sample_column(const tally& counts) {
    std::string text;
    for (const auto& count : counts)
        text += (text.empty() ? "" : ",") + count.first + ":" + std::to_string(count.second);
    return text;
}

// Runs `step`, giving any failure of the file the table's own message (and
// keeping the line with the system's reason).
template <typename Step>
void on_table(const char* message_text, Step step) {
    try {
        step();
    } catch (const fatal_error& error) {
        throw fatal_error(message_text, error.detail);
    }
}

}  // namespace

std::string table_header(const std::vector<std::string>& sample_names) {
    std::string header = "key\tstage\tfrom_sample\tto_sample\tfrom_haplotype\tto_haplotype\tsite\tchange";
    for (const auto& name : sample_names) header += "\t" + name;
    return header + "\n";
}

std::vector<std::string> key_positions(const std::string& key,
                                       const std::vector<std::string>& chromosome_names) {
    std::vector<std::string> best;
    size_t best_length = 0;
    bool found = false;
    std::vector<std::string> fields;
    for (const auto& name : chromosome_names) {
        // The length test comes first so that key[name.size()] lies inside the key; the colon test
        // keeps "chr1" from fitting "chr10:5".
        if (key.size() <= name.size() || key.compare(0, name.size(), name) != 0 ||
            key[name.size()] != ':')
            continue;
        // A name may hold colons itself: "HLA" and "HLA:1" both fit "HLA:1:500", and the longer
        // one leaves 500 as the only position.
        if ((!found || name.size() > best_length) && number_fields(key, name.size() + 1, fields)) {
            best = fields;
            best_length = name.size();
            found = true;
        }
    }
    if (found) return best;
    // A chromosome the sites file does not name: the number fields at the end.
    size_t begin = key.size();
    // Works from the end backwards, inserting at the front to keep key order: "chrX:10:20" yields
    // 20, then 10, and stops at "chrX", which has no colon before it.
    while (begin > 0) {
        const size_t colon = key.rfind(':', begin - 1);
        if (colon == std::string::npos || !is_number_field(key, colon + 1, begin)) break;
        best.insert(best.begin(), key.substr(colon + 1, begin - colon - 1));
        begin = colon;
    }
    return best;
}

std::string table_row(const std::string& stage, const std::string& key, const phase_result& result,
                      const sample_tables& phased, const std::vector<std::string>& sample_names,
                      const std::vector<std::string>& chromosome_names) {
    const size_t to = result.to_sample;
    const auto name = [&](size_t s) { return s < sample_names.size() ? sample_names[s] : ""; };
    const std::vector<std::string> positions = key_positions(key, chromosome_names);
    const size_t letter = result.letter;
    std::string site;
    std::string change;
    // `letter` indexes the key's positions and both haplotypes alike: for key "chr1:100:200",
    // letter 1 and haplotypes AC and AT, the site is 200 and the change C>T. An index out of range
    // leaves the cell empty.
    if (letter < positions.size()) site = positions[letter];
    if (letter < result.from_haplotype.size() && letter < result.to_haplotype.size())
        change = std::string(1, result.from_haplotype[letter]) + ">" + result.to_haplotype[letter];
    // The sample changed from is the one just before `to`, so the first sample's row has an empty
    // from_sample.
    std::string row = key + "\t" + stage + "\t" + (to > 0 ? name(to - 1) : "") + "\t" + name(to) +
                      "\t" + result.from_haplotype + "\t" + result.to_haplotype + "\t" + site +
                      "\t" + change;
    // One column per tally table, while the header has one per sample name; the two counts must
    // agree for the columns to line up.
    for (size_t s = 0; s < phased.size(); ++s) row += "\t" + sample_column(tally_for(phased, s, key));
    return row + "\n";
}

void open_result_table(result_table& table, const std::string& path,
                       const std::vector<std::string>& sample_names,
                       const std::vector<std::string>& chromosome_names,
                       const std::vector<input_path>& inputs,
                       const std::vector<const output_file*>& outputs) {
    if (path.empty()) return;
    check_not_an_input(path, inputs);
    on_table(message::open_table, [&] { create_output_file(table.file, path); });
    // Compared only once the table's own file has been created; outputs without a handle are
    // skipped. A clash throws while `open` is still false, so the later functions do nothing.
    for (const output_file* output : outputs)
        if (output->handle && same_destination(table.file, *output))
            throw fatal_error(message::table_is_output(path));
    table.open = true;
    table.chromosome_names = chromosome_names;
    on_table(message::write_table, [&] { write_output(table.file, table_header(sample_names)); });
}

void write_table_rows(result_table& table, const std::string& stage, const stage_record& record,
                      const std::vector<std::string>& sample_names) {
    if (!table.open) return;
    std::string rows;
    // Rows follow the order of `record.accepted` and go out in a single write.
    for (const auto& accepted : record.accepted)
        rows += table_row(stage, accepted.first, accepted.second, record.phased, sample_names,
                          table.chromosome_names);
    on_table(message::write_table, [&] { write_output(table.file, rows); });
}

// Leaves `open` set, as placing still has to see it.
void finish_result_table(result_table& table) {
    if (!table.open) return;
    on_table(message::write_table, [&] { finish_output_file(table.file); });
}

void place_result_table(result_table& table) {
    if (!table.open) return;
    // Cleared before the attempt, so a placing that throws is not tried again by a later call.
    table.open = false;
    on_table(message::write_table, [&] { place_output_file(table.file); });
}

void close_result_table(result_table& table) {
    finish_result_table(table);
    place_result_table(table);
}

}  // namespace phasing
