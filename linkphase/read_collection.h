// Reads of one sample at one site pair: the pair's two-site tally, the
// per-read records for long-range links and the per-site pileups.
#pragma once
#include <vector>

#include "aligned_bases.h"
#include "chromosome_reads.h"
#include "paired_reads.h"
#include "reads/query_stream.h"
#include "read_counts.h"
#include "tally.h"

// Takes the sample's next query result (the region query at `first_site`)
// and returns the pair's tally ("NN" = 0 when no first mate qualifies). A
// reference id of -1 or a first site below 1 gives "NN" = 0 and leaves the
// stream where it stands. With `accounting`, its filter leaves reads out and
// its counts say what became of every read.
tally collect_haplotype(query_stream& stream, int32_t ref_id, int32_t first_site,
                        int32_t second_site, int32_t max_distance, chromosome_reads& reads,
                        site_pileup_map& site_pileups, const ref_name_map& ref_names,
                        read_accounting* accounting = nullptr);

// The filters and record updates of one call over the alignments the query
// yielded; returns the first mates retained (with their aligned bases). The first mates retained are entered in `accounting` as counted,
// until the tally settles them.
sample_reads record_alignments(const aligned_reads& alignments,
                               int32_t ref_id, int32_t first_site, int32_t second_site,
                               int32_t max_distance, chromosome_reads& reads,
                               site_pileup_map& site_pileups, const ref_name_map& ref_names,
                               read_accounting* accounting = nullptr);
