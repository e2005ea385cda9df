#include "bam_reader.h"

#include "fatal_error.h"

bool open_bam_reader(bam_reader& bam, const std::string& path) {
    try {
        return bam.reader.Open(path);
    } catch (const std::exception&) {
        return false;
    }
}

void read_region(bam_reader& bam, int32_t ref_id, int32_t site,
                 std::vector<BamTools::BamAlignment>& alignments) {
    alignments.clear();
    try {
        bam.reader.SetRegion(ref_id, site, ref_id, site);
        // Without an index the library always records why SetRegion could not
        // jump; any other text after the scan means reading failed.
        const std::string region_note = bam.reader.GetErrorString();
        BamTools::BamAlignment alignment;
        while (bam.reader.GetNextAlignment(alignment)) alignments.push_back(alignment);
        if (bam.reader.GetErrorString() != region_note) throw fatal_error(message::read_bam);
    } catch (const fatal_error&) {
        throw;
    } catch (const std::exception&) {
        throw fatal_error(message::read_bam);
    }
}

void jump_bam_reader(bam_reader& bam, int32_t ref_id, int32_t position) {
    try {
        bam.reader.Jump(ref_id, position);
    } catch (const std::exception&) {
        throw fatal_error(message::read_bam);
    }
}

reader_pools open_reader_pools(const std::vector<std::string>& paths, size_t bam_count) {
    reader_pools pools;
    for (auto& pool : pools) {
        for (size_t s = 0; s < bam_count; ++s) {
            pool.push_back(std::make_unique<bam_reader>());
            if (!open_bam_reader(*pool.back(), paths[s])) {
                close_reader_pools(pools);
                throw fatal_error(message::open_bam);
            }
        }
    }
    return pools;
}

void close_reader_pools(reader_pools& pools) {
    size_t count = 0;
    for (const auto& pool : pools) count = std::max(count, pool.size());
    for (size_t s = 0; s < count; ++s)
        for (auto& pool : pools)
            if (s < pool.size()) pool[s]->reader.Close();
}

int32_t reference_id(bam_reader& bam, const std::string& name) {
    return bam.reader.GetReferenceID(name);
}
