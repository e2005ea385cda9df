/*
 * Carries a run from its positional arguments to opened, cross-checked inputs. For a part,
 * choose_part comes first; start_run then fills the one run_start: it parses the counts, creates
 * the output files, opens the sites and BAM files, reads and divides the sites, and gives each
 * chromosome name a reference identifier on which the headers must agree. site_reference_id and
 * extra_number_argument read that state afterwards. A failing step throws, and run_program, given
 * the program's body, turns the exception into lines on standard error and status 1.
 */
#include "run_start.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "bam_list.h"
#include "fatal_error.h"
#include "numbers.h"

namespace phasing {

namespace {

void open_sample_files(run_start& run) {
    for (size_t s = 0; s < static_cast<size_t>(run.bam_count); ++s) {
        run.files.push_back(open_sample_file(run.bam_paths[s]));
        sample_file& file = *run.files.back();
        if (!has_end_of_file_marker(file))
            print_error_line("Warning: input BAM file " + run.bam_paths[s] +
                             " has no end-of-file marker; it may be truncated.");
        if (gives_equals_bases(file))
            print_error_line("Warning: input BAM file " + run.bam_paths[s] +
                             " gives bases as '=' (the reference's base, as samtools calmd -e writes "
                             "them); they are not read as bases, and lines may be wrong.");
        const std::string order = declared_sort_order(file);
        // A header that declares no sort order is passed over; only a declared order other than
        // coordinate warns.
        if (!order.empty() && order != "coordinate") warn_unsorted(file);
    }
}

// Where a chromosome stands in a header, for the detail line.
std::string place_in(int32_t id, const std::string& where) {
    // Identifiers count from 0 but are told from 1: identifier 0 reads as "reference 1".
    return id == -1 ? "missing " + where : "reference " + std::to_string(id + 1) + " " + where;
}

int32_t number_argument(const std::string& text) {
    const auto value = parse_number_argument(text);
    if (!value) throw fatal_error(message::number_out_of_range(text));
    return *value;
}

void find_reference_ids(run_start& run) {
    const auto& first = reference_ids(*run.files[0]);
    for (const auto& name : run.sites.chromosome_names)
        run.reference_ids.push_back(reference_id(first, name));
    // For a part, holds() looks into the division, so divide_run must have run before this.
    // Chromosomes of other parts go without a warning here, yet the loop below still compares
    // them.
    for (size_t c = 0; c < run.reference_ids.size(); ++c)
        if (run.reference_ids[c] == -1 && run.part.holds(static_cast<uint32_t>(c)))
            print_error_line("Warning: chromosome " + run.sites.chromosome_names[c] +
                             " is not in the BAM header; its sites are skipped.");
    // Every later header must give each name the same identifier as the first, since one list
    // serves all the files. A name missing everywhere passes, as -1 equals -1.
    for (size_t s = 1; s < run.files.size(); ++s) {
        const auto& ids = reference_ids(*run.files[s]);
        for (size_t c = 0; c < run.reference_ids.size(); ++c) {
            const int32_t id = reference_id(ids, run.sites.chromosome_names[c]);
            if (id != run.reference_ids[c])
                throw fatal_error(message::different_references,
                                  run.bam_paths[s] + ": chromosome " + run.sites.chromosome_names[c] +
                                      " is " + place_in(id, "here") + " but " +
                                      place_in(run.reference_ids[c], "in " + run.bam_paths[0]));
        }
    }
}

}  // namespace

std::vector<input_path> input_paths(const run_start& run) {
    std::vector<input_path> inputs{{run.arguments[0], run.arguments[0]}};
    // start_run calls this before it has checked the count, so the count is clamped here: -3 uses
    // no path, and 5 with three paths listed uses three.
    const size_t used = std::min(run.bam_paths.size(), static_cast<size_t>(std::max(run.bam_count, 0)));
    for (size_t s = 0; s < used; ++s)
        inputs.push_back({run.bam_paths[s], opened_path(run.bam_paths[s])});
    // Then what reading them may read: index files and the reference.
    for (size_t s = 0; s < used; ++s) {
        const auto beside = index_files_beside(run.bam_paths[s]);
        inputs.insert(inputs.end(), beside.begin(), beside.end());
    }
    const auto reference = given_reference_files();
    inputs.insert(inputs.end(), reference.begin(), reference.end());
    return inputs;
}

std::string version_text(const std::string& program) {
    return program + " " + PROGRAM_VERSION + "\nUsing " + reading_library_version() + "\n";
}

void start_run(run_start& run, const std::vector<std::string>& arguments, int argument_count) {
    // The fixed places 0 to 4 are read below, so the number of arguments is settled first.
    if (arguments.size() != static_cast<size_t>(argument_count))
        throw fatal_error(message::wrong_arguments);
    run.arguments = arguments;
    run.bam_count = number_argument(run.arguments[2]);
    run.max_distance = number_argument(run.arguments[3]);
    run.bam_paths = split_bam_list(run.arguments[1]);
    const std::string output_path = run.arguments[4] + ".gen";
    const std::vector<input_path> inputs = input_paths(run);
    // The output names are compared with the inputs before either file is created.
    check_not_an_input(output_path, inputs);
    if (!run.part.whole_run()) check_not_an_input(run.arguments[4] + ".part", inputs);
    create_output_file(run.output, output_path);
    if (!run.part.whole_run()) create_output_file(run.part_file, run.arguments[4] + ".part");
    if (run.bam_count < 1 || static_cast<size_t>(run.bam_count) > run.bam_paths.size())
        throw fatal_error(message::wrong_bam_count);
    // Opened before the BAM files but read after them: a sites file that cannot be opened is
    // reported ahead of a BAM file that cannot, while a bad line in it is reported only once the
    // BAM files have opened.
    sites_input sites = open_sites_file(run.arguments[0]);
    open_sample_files(run);
    run.sites = read_sites(sites);
    divide_run(run.part, run.sites);
    if (!run.part.whole_run()) {
        run.identity.number = run.part.choice.number;
        run.identity.count = run.part.choice.count;
        // Needs the sites already read, and the program and filter that choose_part has set.
        run.identity.run =
            run_fingerprint(run.identity.program, run.sites, run.arguments, run.bam_paths, run.filter);
    }
    find_reference_ids(run);
}

void choose_part(run_start& run, const command_line& line, const std::string& program) {
    run.part.choice = line.part;
    run.identity.program = program;
    run.filter = line.filter;
}

int32_t site_reference_id(const run_start& run, int64_t index) {
    if (index < 0 || index >= site_count(run.sites)) return -1;
    return run.reference_ids[run.sites.chromosome_ids[static_cast<size_t>(index)]];
}

int32_t extra_number_argument(const run_start& run, size_t place) {
    return number_argument(run.arguments[place]);
}

int run_program(const std::function<void()>& body) {
    try {
        open_closed_standard_descriptors();
        body();
        return 0;
    } catch (const fatal_error& error) {
        if (!error.detail.empty()) print_error_line(error.detail);
        // The detail, when there is one, goes out before the message, so the message is the last
        // line.
        print_error_line(error.what());
    } catch (const std::bad_alloc&) {
        print_error_line("Out of memory.");
    } catch (const std::exception& error) {
        print_error_line(error.what());
    }
    return 1;
}

}  // namespace phasing
