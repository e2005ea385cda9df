/*
 * Takes the keys of sample 0 through the depth filter, the balance filter and the phase test, each
 * step copying the surviving keys into new tables, and makes text only for the accepted ones. The
 * stages run either over all keys at once, or key by key into a keyed_stage that can be merged
 * with others and must be finished to sort its keys and write them. Both ways judge through
 * stage_texts_of, except that a key failing the depth filter may be counted directly.
 */
#include "tally_stages.h"

#include <algorithm>

namespace phasing {

// `to` must already have as many samples as `from`. A sample that lacks the key gets an empty
// tally, so the key is then present in every sample of `to`.
void copy_key(const sample_tables& from, sample_tables& to, const std::string& key) {
    for (size_t s = 0; s < from.size(); ++s) to[s][key] = tally_for(from, s, key);
}

// One low count in any sample drops the whole key: with least_count 3, counts 5 and 4 in one
// sample and 2 in another fail. An empty tally has no count to fail on.
sample_tables depth_filter(const sample_tables& input, int32_t least_count) {
    sample_tables deep(input.size());
    if (input.empty()) return deep;
    for (const auto& entry : input[0]) {
        bool passes = true;
        for (size_t s = 0; s < input.size() && passes; ++s)
            for (const auto& count : tally_for(input, s, entry.first))
                if (count.second < least_count) {
                    passes = false;
                    break;
                }
        if (passes) copy_key(input, deep, entry.first);
    }
    return deep;
}

// The least and largest counts are taken over all samples together, not per sample: 2 and 8 give
// 0.25 and fail, 3 and 8 give 0.375 and pass.
sample_tables balance_filter(const sample_tables& deep) {
    sample_tables balanced(deep.size());
    if (deep.empty()) return balanced;
    for (const auto& entry : deep[0]) {
        bool seen = false;
        int32_t least = 0;
        int32_t largest = 0;
        for (size_t s = 0; s < deep.size(); ++s)
            for (const auto& count : tally_for(deep, s, entry.first)) {
                if (!seen || count.second < least) least = count.second;
                if (!seen || count.second > largest) largest = count.second;
                seen = true;
            }
        // No count at all is 0/0, which is not above 0.25.
        if (seen && largest != 0 &&
            static_cast<double>(least) / static_cast<double>(largest) > 0.25)
            copy_key(deep, balanced, entry.first);
    }
    return balanced;
}

namespace {

// First haplotype of `counts`, in order, that `other` lacks; empty if none.
const std::string* first_missing(const tally& counts, const tally& other) {
    for (const auto& entry : counts)
        if (!holds(other, entry.first)) return &entry.first;
    return nullptr;
}

}  // namespace

// Each sample is compared with the next, and the first haplotype missing from the later one is
// written. For key k with samples {AC 5, GT 6} and {AC 4, AT 7} and a last differing text of AT,
// GT is missing from the second sample and AT is new since the first, which gives k, GT and AT
// separated by tabs.
std::string output_line(const sample_tables& tables, const std::string& key,
                        const std::vector<std::string>& differing) {
    std::string line;
    const size_t n = tables.size();
    // Written as s + 1 < n because n - 1 would wrap around when there are no samples.
    for (size_t s = 0; s + 1 < n; ++s) {
        const std::string* h = first_missing(tally_for(tables, s, key), tally_for(tables, s + 1, key));
        if (!h) continue;
        if (s == 0) line += key + "\t";
        line += *h + "\t";
    }
    if (n > 0 && n - 1 < differing.size()) {
        const std::string& last = differing[n - 1];
        if (!last.empty() && holds(tally_for(tables, n - 1, key), last) &&
            !holds(tally_for(tables, 0, key), last))
            line += last;
    }
    line += "\n";
    return line;
}

std::string tally_listing(const sample_tables& phased) {
    std::string listing;
    if (phased.empty()) return listing;
    for (const auto& entry : phased[0]) {
        listing += entry.first + "\t";
        for (size_t s = 0; s < phased.size(); ++s) {
            for (const auto& count : tally_for(phased, s, entry.first))
                listing += count.first + " {" + std::to_string(count.second) + "} ";
            listing += "\t";
        }
        listing += "\n";
    }
    return listing;
}

namespace {

// A count of 0, such as the placeholder's, is not a read, so a sample holding only that makes the
// key fail.
bool every_sample_has_reads(const sample_tables& counts, const std::string& key) {
    for (size_t s = 0; s < counts.size(); ++s) {
        bool seen = false;
        for (const auto& count : tally_for(counts, s, key)) seen = seen || count.second > 0;
        if (!seen) return false;
    }
    return true;
}

}  // namespace

// `record` must come in empty: accepted keys are appended to it and with_reads is added up, while
// c.accepted is read from the list's length.
stage_texts stage_texts_of(const sample_tables& counts, int32_t least_count, const phase_test& test,
                           stage_record* record) {
    const sample_tables deep = depth_filter(counts, least_count);
    const sample_tables balanced = balance_filter(deep);
    sample_tables phased(counts.size());
    stage_texts texts;
    if (!balanced.empty())
        for (const auto& entry : balanced[0]) {
            const phase_result result = test(balanced, entry.first);
            if (!result.accepted) continue;
            copy_key(balanced, phased, entry.first);
            texts.lines += output_line(balanced, entry.first, result.differing_haplotypes);
            if (record) record->accepted.emplace_back(entry.first, result);
        }
    if (record && !counts.empty()) {
        stage_counts& c = record->counts;
        c.formed = static_cast<int64_t>(counts[0].size());
        for (const auto& entry : counts[0]) c.with_reads += every_sample_has_reads(counts, entry.first);
        const auto size = [](const sample_tables& tables) {
            return tables.empty() ? int64_t{0} : static_cast<int64_t>(tables[0].size());
        };
        c.accepted = static_cast<int64_t>(record->accepted.size());
        // Each step's rejections are the drop in keys across it: 10 formed, 6 deep, 4 balanced and
        // 1 accepted give 4, 2 and 3, which with the accepted key add up to 10.
        c.depth_rejected = c.formed - size(deep);
        c.balance_rejected = size(deep) - size(balanced);
        c.phase_rejected = size(balanced) - c.accepted;
        record->phased = phased;
    }
    texts.listing = tally_listing(phased);
    return texts;
}

std::string run_stages(const sample_tables& counts, int32_t least_count, output_file& output,
                       const phase_test& test, stage_record* record) {
    const stage_texts texts = stage_texts_of(counts, least_count, test, record);
    write_output(output, texts.lines);
    return texts.listing;
}

void add_stage_counts(stage_counts& total, const stage_counts& more) {
    total.formed += more.formed;
    total.with_reads += more.with_reads;
    total.depth_rejected += more.depth_rejected;
    total.balance_rejected += more.balance_rejected;
    total.phase_rejected += more.phase_rejected;
    total.accepted += more.accepted;
}

// Repeats the depth test and the read check on the bare tallies, so that the counts come out as
// judge_key would make them. The tallies are moved from only when the key passes.
void judge_tallies(keyed_stage& stage, const std::string& key, std::vector<tally>& tallies,
                   int32_t least_count, const phase_test& test) {
    for (const auto& counts : tallies)
        for (const auto& count : counts)
            if (count.second < least_count) {
                bool with_reads = true;
                for (const auto& sample : tallies) {
                    bool seen = false;
                    for (const auto& entry : sample) seen = seen || entry.second > 0;
                    with_reads = with_reads && seen;
                }
                return count_turned_away(stage, with_reads, turned_away::depth);
            }
    sample_tables tables(tallies.size());
    for (size_t s = 0; s < tallies.size(); ++s) tables[s][key] = std::move(tallies[s]);
    judge_key(stage, key, tables, least_count, test);
}

namespace {

// The accepted keys and phased tallies of `more`, after those of `record`.
void add_accepted(stage_record& record, stage_record& more) {
    for (auto& accepted : more.accepted) record.accepted.push_back(std::move(accepted));
    // A record that has accepted nothing yet may have no sample tables, so they are made to fit
    // before the entries move in.
    if (record.phased.size() < more.phased.size()) record.phased.resize(more.phased.size());
    for (size_t s = 0; s < more.phased.size(); ++s)
        for (auto& entry : more.phased[s]) record.phased[s][entry.first] = std::move(entry.second);
}

}  // namespace

void judge_key(keyed_stage& stage, const std::string& key, const sample_tables& one_key,
               int32_t least_count, const phase_test& test) {
    stage_record record;
    stage_texts texts = stage_texts_of(one_key, least_count, test, &record);
    add_stage_counts(stage.record.counts, record.counts);
    // An accepted key's line has at least its newline, so empty text means the key was turned
    // away.
    if (texts.lines.empty()) return;
    stage.accepted.push_back({key, std::move(texts.lines), std::move(texts.listing)});
    add_accepted(stage.record, record);
}

void add_keyed_stage(keyed_stage& stage, keyed_stage& more) {
    for (auto& key : more.accepted) stage.accepted.push_back(std::move(key));
    add_stage_counts(stage.record.counts, more.record.counts);
    add_accepted(stage.record, more.record);
    // The members were moved from or already added, so a reset keeps them from being counted
    // twice.
    more = keyed_stage();
}

void count_turned_away(keyed_stage& stage, bool with_reads, turned_away step) {
    stage_counts& c = stage.record.counts;
    ++c.formed;
    if (with_reads) ++c.with_reads;
    switch (step) {
        case turned_away::depth: ++c.depth_rejected; break;
        case turned_away::balance: ++c.balance_rejected; break;
        case turned_away::phase: ++c.phase_rejected; break;
    }
}

std::string finish_keyed_stage(keyed_stage& stage, output_file& output, stage_record* record) {
    // Keys arrive in the order they became final; sorting gives the order in which run_stages
    // walks its map.
    std::sort(stage.accepted.begin(), stage.accepted.end(),
              [](const accepted_key& a, const accepted_key& b) { return a.key < b.key; });
    std::string lines;
    std::string listing;
    for (const auto& key : stage.accepted) {
        lines += key.line;
        listing += key.listing;
    }
    write_output(output, lines);
    if (record) {
        std::sort(stage.record.accepted.begin(), stage.record.accepted.end(),
                  [](const std::pair<std::string, phase_result>& a,
                     const std::pair<std::string, phase_result>& b) { return a.first < b.first; });
        *record = std::move(stage.record);
    }
    stage = keyed_stage();
    return listing;
}

}  // namespace phasing
