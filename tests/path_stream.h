// A query stream over a file named by its path, for tests that read a file
// without a run around it.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reads/query_stream.h"
#include "reads/sample_file.h"

inline std::unique_ptr<phasing::query_stream> open_path_stream(
    const std::string& path, std::vector<phasing::scheduled_query> queries, bool use_index) {
    return phasing::open_query_stream(
        phasing::open_sample_file(path),
        std::make_shared<const std::vector<phasing::scheduled_query>>(std::move(queries)),
        use_index);
}
