#include "random_alignments.h"

#include <algorithm>

std::string random_header(const alignment_shape& shape) {
    std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
    for (int r = 0; r < shape.references; ++r)
        header += "@SQ\tSN:c" + std::to_string(r) + "\tLN:" + std::to_string(shape.reference_length) +
                  "\n";
    return header;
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
            site += pick(1000, shape.reference_length / 3);  // a long step
        } else {
            site += pick(0, 120);
        }
        phasing::scheduled_query query;
        query.pool = static_cast<uint8_t>(pick(0, 3));
        query.ref_id = reference;
        query.site = std::min(site, shape.reference_length + 50);
        queries.push_back(query);
    }
    return queries;
}
