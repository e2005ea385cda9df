#include "run_start.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "bam_list.h"
#include "fatal_error.h"
#include "numbers.h"

namespace {

void warn_about_bam_files(run_start& run) {
    for (size_t s = 0; s < run.pools[0].size(); ++s) {
        const std::string& path = run.bam_paths[s];
        if (!has_end_of_file_marker(path))
            print_error_line("Warning: input BAM file " + path +
                             " has no end-of-file marker; it may be truncated.");
        const std::string order = declared_sort_order(*run.pools[0][s]);
        if (!order.empty() && order != "coordinate")
            print_error_line("Warning: input BAM file " + path +
                             " is not sorted by coordinate; reads may be missed.");
    }
}

int32_t number_argument(const std::string& text) {
    const auto value = parse_number_argument(text);
    if (!value) throw fatal_error(message::number_out_of_range(text));
    return *value;
}

void find_reference_ids(run_start& run) {
    const auto first = reference_ids(*run.pools[0][0]);
    for (const auto& name : run.sites.chromosome_names)
        run.reference_ids.push_back(reference_id(first, name));
    for (size_t c = 0; c < run.reference_ids.size(); ++c)
        if (run.reference_ids[c] == -1 && run.part.holds(static_cast<uint32_t>(c)))
            print_error_line("Warning: chromosome " + run.sites.chromosome_names[c] +
                             " is not in the BAM header; its sites are skipped.");
    for (size_t s = 1; s < run.pools[0].size(); ++s) {
        const auto ids = reference_ids(*run.pools[0][s]);
        for (size_t c = 0; c < run.reference_ids.size(); ++c)
            if (reference_id(ids, run.sites.chromosome_names[c]) != run.reference_ids[c])
                throw fatal_error(message::different_references);
    }
}

}  // namespace

std::vector<input_path> input_paths(const run_start& run) {
    std::vector<input_path> inputs{{run.arguments[0], run.arguments[0]}};
    const size_t used = std::min(run.bam_paths.size(), static_cast<size_t>(std::max(run.bam_count, 0)));
    for (size_t s = 0; s < used; ++s)
        inputs.push_back({run.bam_paths[s], local_bam_path(run.bam_paths[s])});
    return inputs;
}

std::string version_text(const std::string& program) {
    return program + " " + PROGRAM_VERSION + "\n";
}

void start_run(run_start& run, const std::vector<std::string>& arguments, int argument_count) {
    if (arguments.size() != static_cast<size_t>(argument_count))
        throw fatal_error(message::wrong_arguments);
    run.arguments = arguments;
    run.bam_count = number_argument(run.arguments[2]);
    run.max_distance = number_argument(run.arguments[3]);
    run.bam_paths = split_bam_list(run.arguments[1]);
    const std::string output_path = run.arguments[4] + ".gen";
    check_not_an_input(output_path, input_paths(run));
    create_output_file(run.output, output_path);
    if (run.bam_count < 1 || static_cast<size_t>(run.bam_count) > run.bam_paths.size())
        throw fatal_error(message::wrong_bam_count);
    sites_input sites = open_sites_file(run.arguments[0]);
    run.pools = open_reader_pools(run.bam_paths, static_cast<size_t>(run.bam_count));
    warn_about_bam_files(run);
    run.sites = read_sites(sites);
    divide_run(run.part, run.sites);
    find_reference_ids(run);
}

int32_t site_reference_id(const run_start& run, int64_t index) {
    if (index < 0 || index >= site_count(run.sites)) return -1;
    return run.reference_ids[run.sites.chromosome_ids[static_cast<size_t>(index)]];
}

int32_t extra_number_argument(const run_start& run, size_t place) {
    return number_argument(run.arguments[place]);
}

bool print_info_option(int argc, char** argv, const std::string& program, const std::string& usage) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage.c_str(), stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs(version_text(program).c_str(), stdout);
        return true;
    }
    return false;
}

int run_program(const std::function<void()>& body) {
    try {
        open_closed_standard_descriptors();
        body();
        return 0;
    } catch (const fatal_error& error) {
        if (!error.detail.empty()) print_error_line(error.detail);
        print_error_line(error.what());
    } catch (const std::bad_alloc&) {
        print_error_line("Out of memory.");
    } catch (const std::exception& error) {
        print_error_line(error.what());
    }
    return 1;
}
