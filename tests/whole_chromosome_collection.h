// linkphase's collection as it stood before the streamed one, kept as the
// tests' reference: every read of a chromosome kept in a chromosome_reads
// table to the chromosome's end, the pileups as texts per site key, and the
// pair and link stages run over whole tables.
#pragma once
#include <string>
#include <vector>

#include "chromosome_reads.h"
#include "output_file.h"
#include "read_collection.h"
#include "read_counts.h"
#include "read_pair_record.h"
#include "reads/query_stream.h"
#include "tally.h"
#include "tally_stages.h"

namespace linkphase {

using namespace phasing;

// Takes the sample's next query result (the region query at `first_site`)
// and returns the pair's tally ("NN" = 0 when no first mate qualifies). A
// pair that is not queried (is_queried) gives "NN" = 0 and leaves the stream
// where it stands; a stream whose next query is another one fails with the
// internal error message::query_mismatch. With `accounting`, its filter
// leaves reads out and its counts say what became of every read.
tally collect_haplotype(query_stream& stream, int32_t ref_id, int32_t first_site,
                        int32_t second_site, int32_t max_distance, chromosome_reads& reads,
                        site_pileup_map& site_pileups, const ref_name_map& ref_names,
                        read_accounting* accounting = nullptr);

// The filters and record updates of one call over the alignments the query
// yielded; returns the first mates retained (which take over their aligned
// bases). The first mates retained are entered in `accounting` as counted,
// until the tally settles them.
sample_reads record_alignments(const aligned_reads& alignments,
                               int32_t ref_id, int32_t first_site, int32_t second_site,
                               int32_t max_distance, chromosome_reads& reads,
                               site_pileup_map& site_pileups, const ref_name_map& ref_names,
                               read_accounting* accounting = nullptr);

// Both return the listing text for standard output; lines go to `output`,
// and with `record` the stage's counts and accepted keys go there.
std::string pair_stage(const sample_tables& pair_counts, output_file& output,
                       stage_record* record = nullptr);
std::string link_stage(const sample_tables& link_counts,
                       const std::vector<site_pileup_map>& site_pileups, output_file& output,
                       stage_record* record = nullptr);

}  // namespace linkphase
