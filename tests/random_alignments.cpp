/*
 * Turns draws from the caller's generator into SAM text and into a schedule of pool, reference and
 * site queries over the same shape. Both functions draw from that one generator in call order, so
 * a draw added, removed or moved changes everything generated after it for a seed. The records
 * come out unsorted although the header says otherwise, so they need sorting before use as a
 * coordinate-sorted file.
 */
#include "random_alignments.h"

#include <algorithm>

std::string random_header(const alignment_shape& shape) {
    std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
    for (int r = 0; r < shape.references; ++r)
        header += "@SQ\tSN:c" + std::to_string(r) + "\tLN:" + std::to_string(shape.reference_length) +
                  "\n";
    return header;
}

std::string varied_random_sam(std::mt19937& random, const alignment_shape& shape) {
    std::string sam = random_header(shape);
    const char* letters = "ACGTN";
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int i = 0; i < shape.reads; ++i) {
        const int kind = pick(0, 19);
        const std::string name = "r" + std::to_string(i);
        std::string sequence;
        std::string cigar;
        const int length = pick(shape.shortest, shape.longest);
        // Mostly plain matches; some reads with clips, deletions, skips,
        // padding and insertions; a few unmapped or without a sequence.
        if (kind < 12) {
            cigar = std::to_string(length) + "M";
            sequence.resize(static_cast<size_t>(length));
        } else if (kind < 17) {
            const int clip = pick(1, 5);
            const int gap = pick(1, 30);
            const int tail = pick(1, 20);
            const char gap_type = "DNPI"[pick(0, 3)];
            cigar = std::to_string(clip) + "S" + std::to_string(length) + "M" + std::to_string(gap) +
                    gap_type + std::to_string(tail) + "M2H";
            sequence.resize(static_cast<size_t>(clip + length + tail + (gap_type == 'I' ? gap : 0)));
        } else {
            cigar = "*";
        }
        for (auto& c : sequence) c = letters[pick(0, 4)];
        const bool unmapped = kind >= 18;
        // Kind 17 is placed but has neither CIGAR nor sequence; kind 18 is unmapped with a
        // sequence; kind 19 is unmapped and loses its sequence half the time.
        const bool no_sequence = kind == 17 || (kind == 19 && pick(0, 1) == 0);
        int flag = 1 | (pick(0, 1) ? 64 : 128);
        if (pick(0, 9) == 0) flag = 0;  // unpaired
        if (unmapped) flag |= 4;
        const bool unplaced = unmapped && pick(0, 2) == 0;
        const int reference = pick(0, shape.references - 1);
        // The margin of 60 covers the largest gap (30) and tail (20), so a read ends inside its
        // reference. The reference must be longer than `longest` + 60, or the range is empty.
        const int position = pick(1, shape.reference_length - shape.longest - 60);
        if (no_sequence || unmapped) {
            if (cigar == "*" || unmapped) cigar = "*";
            if (no_sequence) sequence = "*";
            if (sequence.empty()) sequence = "ACGT";
        }
        sam += name + "\t" + std::to_string(flag) + "\t" +
               (unplaced ? std::string("*") : "c" + std::to_string(reference)) + "\t" +
               (unplaced ? std::string("0") : std::to_string(position)) + "\t60\t" + cigar +
               "\t*\t0\t0\t" + sequence + "\t*\n";
    }
    return sam;
}

std::vector<phasing::scheduled_query> random_queries(std::mt19937& random,
                                                     const alignment_shape& shape, int count,
                                                     int long_steps) {
    std::vector<phasing::scheduled_query> queries;
    int reference = 0;
    int site = 1;
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int q = 0; q < count; ++q) {
        const int move = pick(0, 19);
        if (move == 0 && reference + 1 < shape.references) {
            ++reference;
            site = pick(1, 200);
        } else if (move == 1) {
            site = std::max(1, site - pick(1, 2000));  // a step back
        } else if (move >= 2 && move < 2 + long_steps) {
            // The range needs a reference of at least 3000 bases.
            site += pick(1000, shape.reference_length / 3);  // a long step
        } else {
            site += pick(0, 120);
        }
        phasing::scheduled_query query;
        query.pool = static_cast<uint8_t>(pick(0, 3));
        query.ref_id = reference;
        // Only the query is capped, not `site`: at length 20000 a site of 23000 is asked as 20050,
        // and after a step back of 2000 still is.
        query.site = std::min(site, shape.reference_length + 50);
        queries.push_back(query);
    }
    return queries;
}
