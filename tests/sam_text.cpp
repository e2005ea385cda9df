/*
 * Builds SAM text by joining fields with tabs: a coordinate-sorted header, and records with
 * mapping quality 60, the mate on the same reference (`=`), template length 0 and no base
 * qualities (`*`).
 */
#include "sam_text.h"

std::string sam_header(const std::vector<std::string>& chromosomes) {
    std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
    for (const auto& name : chromosomes) header += "@SQ\tSN:" + name + "\tLN:100000\n";
    return header;
}

std::string sam_record(const std::string& name, int flag, const std::string& chromosome,
                       int position, const std::string& cigar, const std::string& sequence,
                       int mate_position) {
    return name + "\t" + std::to_string(flag) + "\t" + chromosome + "\t" +
           std::to_string(position) + "\t60\t" + cigar + "\t=\t" +
           std::to_string(mate_position ? mate_position : position) + "\t0\t" + sequence + "\t*\n";
}
