// What a run leaves of PREFIX.gen and of the listing when it cannot finish:
// an output file that is one of the inputs, failed, interrupted and
// concurrent runs, a symbolic link as PREFIX.gen, and a standard output that
// cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "fault_fixtures.h"
#include "program_control.h"

namespace {

// Content of an out.gen from before the run under test. It has to differ from example_gen, because
// the tests tell a kept file from a replaced one by comparing the content with these two.
const char* const old_gen = "yesterday's result\n";

// Builds the argument list in the order options, sites, BAM list, count, distance, prefix, extra
// arguments. The fixed "2" is the number of BAM files and "100" the MAX_DISTANCE quoted in a
// warning below. The order matters to callers: the overwrite test replaces the count by its
// position after the options.
std::vector<std::string> arguments_of(const program_under_test& program, const std::string& sites,
                                      const std::string& bam_list, const std::string& prefix) {
    std::vector<std::string> arguments = program.options;
    arguments.insert(arguments.end(), {sites, bam_list, "2", "100", prefix});
    arguments.insert(arguments.end(), program.extra_arguments.begin(), program.extra_arguments.end());
    return arguments;
}

// Nothing of a run is left in the folder but the files named.
void expect_no_temporary_file(const scratch_dir& dir) {
    // The trailing dot in "out.gen." matters: it matches names that carry on after out.gen, as the
    // temporary files do, but not the finished out.gen, which may rightly be there.
    EXPECT_EQ(names_starting_with(dir.path, "out.gen.").size(), 0u);
}

// Gives the last line of a text with its final newline still on it. For "a\nb\n" end is 3, the
// search from index 2 finds the newline at 1, and the result is "b\n". A text with one line, or an
// empty one, comes back whole.
std::string last_line(const std::string& text) {
    // Index of the last character, normally the closing newline. The test for empty keeps size() -
    // 1 from wrapping round to a huge unsigned value.
    const size_t end = text.empty() ? 0 : text.size() - 1;
    // The search starts one character before the last, so that it finds the newline ending the
    // previous line and not the one closing the text.
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    // end == 0 covers a text of a single newline: the search would find that very character, and
    // the substring after it would be empty.
    return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

}  // namespace

// Each case makes the output the same file as an input by another route: an equal path, a symbolic
// link, a hard link, a relative path. The run must name the input as it was given, not the link,
// exit with 1, and leave all the inputs with their bytes and no temporary file beside them.
TEST(output_would_overwrite_an_input, stops_before_anything_is_touched) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string s1 = dir.file("s1.bam");
    // Kept for comparison later, because hard.gen shares its data with s1.bam: a write through the
    // one would change the other.
    const std::string s1_bytes = read_file(s1);
    // A copy of the sites under the name sites.gen, so that the prefix "sites" leads back to the
    // input itself. x.gen does the same for a BAM file.
    write_file(dir.file("sites.gen"), example_sites);
    write_file(dir.file("x.gen"), read_file(dir.file("s0.bam")));
    ASSERT_EQ(symlink(example.sites.c_str(), dir.file("linked.gen").c_str()), 0);
    ASSERT_EQ(link(s1.c_str(), dir.file("hard.gen").c_str()), 0);
    // What reading takes besides: an index file beside a BAM file.
    write_file(dir.file("s0.bam.bai"), "index");
    ASSERT_EQ(symlink(dir.file("s0.bam.bai").c_str(), dir.file("index.gen").c_str()), 0);
    // One row for each way an input can be hit. The last row gives a count of 3 for two BAM files,
    // and still expects the overwrite message, which fixes the order of the two checks.
    const struct {
        const char* name;
        std::string sites;
        std::string bam_list;
        std::string prefix;
        std::string named;  // the input named in the message
        std::string count;
        std::string cwd;  // where the program runs; empty: here
    } cases[] = {
        {"the sites file", dir.file("sites.gen"), example.bam_list, dir.file("sites"), dir.file("sites.gen"), "2", ""},
        {"a BAM file", example.sites, dir.file("x.gen") + " " + s1, dir.file("x"), dir.file("x.gen"), "2", ""},
        {"PREFIX.gen a symbolic link to the sites file", example.sites, example.bam_list,
         dir.file("linked"), example.sites, "2", ""},
        {"PREFIX.gen a hard link of a BAM file", example.sites, example.bam_list, dir.file("hard"), s1, "2", ""},
        {"PREFIX.gen a symbolic link to a BAM file's index", example.sites, example.bam_list,
         dir.file("index"), dir.file("s0.bam.bai"), "2", ""},
        {"paths as given, relative", "sites.gen", "s0.bam s1.bam", "sites", "sites.gen", "2", dir.path},
        {"before the BAM count is checked", dir.file("sites.gen"), example.bam_list, dir.file("sites"),
         dir.file("sites.gen"), "3", ""},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto arguments = arguments_of(program, c.sites, c.bam_list, c.prefix);
            // After the options come the sites at +0, the BAM list at +1 and the count at +2.
            arguments[program.options.size() + 2] = c.count;
            const program_result result = run_binary(program.binary, arguments, c.cwd);
            // The whole error text is compared, so a further message before or after this one
            // fails the test too.
            EXPECT_EQ(result.err, "Output file would overwrite input file " + c.named + ".\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(read_file(dir.file("sites.gen")), example_sites);
            // x.gen was made as a copy of s0.bam, so the two being equal shows that neither was
            // altered alone.
            EXPECT_EQ(read_file(dir.file("x.gen")), read_file(dir.file("s0.bam")));
            EXPECT_EQ(read_file(example.sites), example_sites);
            EXPECT_EQ(read_file(s1), s1_bytes);
            EXPECT_EQ(names_starting_with(dir.path, "sites.gen.").size(), 0u);
            EXPECT_EQ(names_starting_with(dir.path, "x.gen.").size(), 0u);
            EXPECT_EQ(read_file(dir.file("s0.bam.bai")), "index");
        }
        // The table written over the reference given for CRAM files.
        write_file(dir.file("ref.fa"), ">chr1\nACGT\n");
        auto arguments = arguments_of(program, example.sites, example.bam_list, dir.file("out"));
        // Put in front of the other arguments, as options. The prefix "out" clashes with nothing
        // here, so only the file given to --table can bring about the refusal.
        arguments.insert(arguments.begin(), {"--table", dir.file("ref.fa"), "-T", dir.file("ref.fa")});
        const program_result result = run_binary(program.binary, arguments);
        EXPECT_EQ(result.err, "Output file would overwrite input file " + dir.file("ref.fa") + ".\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_file(dir.file("ref.fa")), ">chr1\nACGT\n");
    }
}

// A run that fails keeps the earlier PREFIX.gen as it was, or leaves none.
TEST(failed_run, leaves_the_earlier_result_alone) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // Both starting states are tried, since a failed run must neither harm an old result nor
        // leave a new, empty one where there was none.
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(earlier ? "an earlier result" : "no earlier result");
            std::remove(dir.file("out.gen").c_str());
            if (earlier) write_file(dir.file("out.gen"), old_gen);
            const program_result missing_sites =
                run_binary(program.binary, arguments_of(program, dir.file("typo.vcf"), example.bam_list,
                                                        dir.file("out")));
            EXPECT_EQ(missing_sites.err, dir.file("typo.vcf") +
                                             ": No such file or directory\nCould not open sites file.\n");
            EXPECT_EQ(missing_sites.status, 1);
            // The first BAM file exists and only the second is missing, so the failure comes from
            // a later point than that of a missing sites file.
            const program_result missing_bam = run_binary(
                program.binary,
                arguments_of(program, example.sites, dir.file("s0.bam") + " " + dir.file("typo.bam"),
                             dir.file("out")));
            // Only the last line is compared, so lines printed before it do not matter.
            EXPECT_EQ(last_line(missing_bam.err), "Could not open input BAM file.\n");
            EXPECT_EQ(missing_bam.status, 1);
            // Existence is checked apart from the content, because the next line expects "" for an
            // absent file and an empty file would read the same.
            EXPECT_EQ(file_exists(dir.file("out.gen")), earlier);
            EXPECT_EQ(read_file(dir.file("out.gen")), earlier ? old_gen : "");
            expect_no_temporary_file(dir);
        }
        // The same run, mended, replaces the earlier result.
        const program_result mended = example.run(program);
        EXPECT_EQ(mended.status, 0);
        EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
        expect_no_temporary_file(dir);
    }
}

// The sites file is a named pipe: the run waits there, after the output
// file has been set up, until the test writes to it or stops the run.
TEST(interrupted_run, removes_its_temporary_file_and_keeps_the_earlier_result) {
    scratch_dir dir;
    const example_run example(dir);
    ASSERT_EQ(mkfifo(dir.file("sites.fifo").c_str(), 0600), 0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // The three signals are each tried with and without an earlier result, and every round
        // starts from a freshly prepared out.gen.
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            for (const bool earlier : {true, false}) {
                SCOPED_TRACE(std::string(strsignal(signal_number)) + (earlier ? ", earlier result" : ""));
                std::remove(dir.file("out.gen").c_str());
                if (earlier) write_file(dir.file("out.gen"), old_gen);
                started_program run = start_binary(
                    program.binary,
                    arguments_of(program, dir.file("sites.fifo"), example.bam_list, dir.file("out")));
                // The signal may be sent only once the temporary file is there. Sent earlier, it
                // could end the program before there was anything to clean up, and the test would
                // prove nothing.
                ASSERT_TRUE(wait_for_name(dir.path, "out.gen.")) << "no temporary file appeared";
                kill(run.pid, signal_number);
                const program_result result = wait_for_signalled(run, dir.file("sites.fifo"));
                // The status follows the shell's convention of 128 plus the signal number: SIGINT
                // is 2, which gives 130, and SIGTERM is 15, which gives 143.
                EXPECT_EQ(result.status, 128 + signal_number);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(file_exists(dir.file("out.gen")), earlier);
                EXPECT_EQ(read_file(dir.file("out.gen")), earlier ? old_gen : "");
                expect_no_temporary_file(dir);
            }
        }
        // Started with SIGHUP ignored (as under nohup), the run goes on.
        std::remove(dir.file("out.gen").c_str());
        // The ignored signal is part of how the program is started. The program must respect that
        // setting and not put a handler of its own in place of it.
        run_setup ignoring_hangups;
        ignoring_hangups.ignored_signal = SIGHUP;
        started_program run =
            start_binary(program.binary,
                         arguments_of(program, dir.file("sites.fifo"), example.bam_list, dir.file("out")),
                         ignoring_hangups);
        ASSERT_TRUE(wait_for_name(dir.path, "out.gen."));
        // Sent while the run waits on the pipe. The run must still be there afterwards to read the
        // sites and finish with the normal result.
        kill(run.pid, SIGHUP);
        {
            // Opening a pipe for writing blocks until some process has it open for reading, so
            // this line also waits for the program to reach its sites file.
            const int fifo = open(dir.file("sites.fifo").c_str(), O_WRONLY);
            ASSERT_GE(fifo, 0);
            const std::string text = example_sites;
            // A short write would give the program a cut-off sites file, so the full length is
            // asserted.
            ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            // Closing the last writing end is what gives the reader its end of file. Without it
            // the program would wait for more sites and wait_for below would not return.
            close(fifo);
        }
        const program_result result = wait_for(run);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, example_listing);
        EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
        expect_no_temporary_file(dir);
    }
}

// Two runs with the same prefix at once: each one's result is whole, and the
// one that ends last is what stays.
TEST(concurrent_runs, leave_one_whole_result) {
    scratch_dir dir;
    const example_run example(dir);
    ASSERT_EQ(mkfifo(dir.file("sites.fifo").c_str(), 0600), 0);
    // The same two BAM files in the other order. This gives a different result, by which the two
    // runs can be told apart.
    const std::string swapped = dir.file("s1.bam") + " " + dir.file("s0.bam");
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // A plain run under another prefix, to learn what the swapped order yields when nothing
        // interferes.
        ASSERT_EQ(run_binary(program.binary, arguments_of(program, example.sites, swapped, dir.file("swapped")))
                      .status,
                  0);
        const std::string swapped_gen = read_file(dir.file("swapped.gen"));
        // If the two results were equal, the checks below could not show which run wrote out.gen.
        ASSERT_NE(swapped_gen, example_gen);
        std::remove(dir.file("out.gen").c_str());
        // The first run is held at the pipe with its temporary file already made, so the overlap
        // does not depend on timing.
        started_program first = start_binary(
            program.binary, arguments_of(program, dir.file("sites.fifo"), swapped, dir.file("out")));
        ASSERT_TRUE(wait_for_name(dir.path, "out.gen."));
        // Runs from start to end while the first is held. It must neither disturb the first run's
        // temporary file nor be disturbed by it.
        const program_result second = example.run(program);
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
        {
            // Lets the first run go on, now that the second has put its result in place.
            const int fifo = open(dir.file("sites.fifo").c_str(), O_WRONLY);
            ASSERT_GE(fifo, 0);
            const std::string text = example_sites;
            ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(fifo);
        }
        const program_result later = wait_for(first);
        EXPECT_EQ(later.status, 0) << later.err;
        // The first run finished last, so its result has taken the place of the second one's.
        EXPECT_EQ(read_file(dir.file("out.gen")), swapped_gen);
        expect_no_temporary_file(dir);
    }
}

// PREFIX.gen is a link once to an existing file and once to a name that does not exist yet. In
// both cases the link must stay a link and the result must land in the results folder. The
// relative targets count from the folder of the link, not from the one the program runs in.
TEST(output_file_a_symbolic_link, the_file_it_points_to_is_replaced) {
    scratch_dir dir;
    const example_run example(dir);
    ASSERT_EQ(mkdir(dir.file("results").c_str(), 0755), 0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // Cleared for each program, because symlink fails on a name that already exists, and so
        // that results/new.gen is missing again and its link dangles.
        std::remove(dir.file("out.gen").c_str());
        std::remove(dir.file("dangling.gen").c_str());
        std::remove(dir.file("results/run.gen").c_str());
        std::remove(dir.file("results/new.gen").c_str());
        write_file(dir.file("results/run.gen"), old_gen);
        // A relative link, as `ln -s results/run.gen out.gen` makes it.
        ASSERT_EQ(symlink("results/run.gen", dir.file("out.gen").c_str()), 0);
        ASSERT_EQ(symlink("results/new.gen", dir.file("dangling.gen").c_str()), 0);

        // A failed run leaves the file it points to as it was.
        const program_result failed = run_binary(
            program.binary, arguments_of(program, dir.file("typo.vcf"), example.bam_list, dir.file("out")));
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(read_file(dir.file("results/run.gen")), old_gen);

        for (const char* prefix : {"out", "dangling"}) {
            SCOPED_TRACE(prefix);
            const program_result result = example.run(program, prefix);
            EXPECT_EQ(result.status, 0) << result.err;
            struct stat info;
            // lstat looks at the link itself. stat would follow it and report a regular file,
            // whether or not the link had survived.
            ASSERT_EQ(lstat(dir.file(std::string(prefix) + ".gen").c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            EXPECT_EQ(read_file(dir.file(std::string(prefix) + ".gen")), example_gen);
        }
        // Read by their own paths this time, to show that the content lies in the files pointed
        // to.
        EXPECT_EQ(read_file(dir.file("results/run.gen")), example_gen);
        EXPECT_EQ(read_file(dir.file("results/new.gen")), example_gen);
        // Looks in the results folder, beside the real file, and not beside the link.
        EXPECT_EQ(names_starting_with(dir.file("results"), "run.gen.").size(), 0u);
    }
}

// The replaced file keeps its permissions; a new one gets those of a new file.
TEST(output_file, keeps_its_permissions) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        write_file(dir.file("out.gen"), old_gen);
        // chmod is not subject to the umask, so the mode is exactly 0640. With the common umask of
        // 022 a new file would get 0644, so a result made anew without copying the mode would
        // show.
        ASSERT_EQ(chmod(dir.file("out.gen").c_str(), 0640), 0);
        ASSERT_EQ(example.run(program).status, 0);
        struct stat info;
        ASSERT_EQ(stat(dir.file("out.gen").c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permissions together with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u);

        std::remove(dir.file("out.gen").c_str());
        // The program inherits the umask of the test process. With 022 the usual 0666 for a new
        // file becomes 0644, whatever umask the tests were started with.
        const mode_t mask = umask(022);
        ASSERT_EQ(example.run(program).status, 0);
        umask(mask);
        ASSERT_EQ(stat(dir.file("out.gen").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);

        // A file that may not be written is not replaced either.
        if (geteuid() != 0) {
            // Renaming a new file over an old one needs write permission on the folder only, so
            // mode 0444 would not stop it by itself. The refusal is expected all the same.
            ASSERT_EQ(chmod(dir.file("out.gen").c_str(), 0444), 0);
            const program_result refused = example.run(program);
            EXPECT_EQ(refused.err, dir.file("out.gen") + ": Permission denied\nCould not open output file.\n");
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
            // Removing depends on the folder's permissions, not the file's. The next program's
            // round writes out.gen anew and could not open it while it is read-only.
            std::remove(dir.file("out.gen").c_str());
        }
    }
}

// When the listing is lost, the run must fail and leave the earlier out.gen alone, so the result
// may not be put in place before standard output is known to be written.
TEST(standard_output, that_cannot_be_written_fails_the_run) {
    scratch_dir dir;
    const example_run example(dir);
    using output = run_setup::output;
    // An ignored_signal of 0 stands for none. The broken pipe appears twice because SIGPIPE ends a
    // process by default, giving 128 + 13 = 141 and no message, while with the signal ignored the
    // write returns an error that the program can report.
    const struct {
        const char* name;
        output out;
        int ignored_signal;
        int status;
        const char* err;
    } cases[] = {
        {"a full disk", output::full_device, 0, 1, "Could not write standard output.\n"},
        // The listing must not go into a file opened later as descriptor 1.
        {"closed", output::closed, 0, 1, "Could not write standard output.\n"},
        {"a broken pipe ends the run by SIGPIPE", output::broken_pipe, 0, 128 + SIGPIPE, ""},
        {"a broken pipe, SIGPIPE ignored", output::broken_pipe, SIGPIPE, 1,
         "Could not write standard output.\n"},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Not every system has /dev/full, so this case is left out where the device is
            // missing.
            if (c.out == output::full_device && !file_exists("/dev/full")) continue;
            write_file(dir.file("out.gen"), old_gen);
            run_setup setup;
            setup.out = c.out;
            setup.ignored_signal = c.ignored_signal;
            const program_result result = run_binary_set_up(
                program.binary, arguments_of(program, example.sites, example.bam_list, dir.file("out")), setup);
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(read_file(dir.file("out.gen")), old_gen);
            expect_no_temporary_file(dir);
            // The usage and version texts are checked as the listing is.
            if (c.out == output::broken_pipe) continue;
            // Only the full disk and the closed output get this far, and both expect the message
            // and status 1 for these texts too.
            for (const char* option : {"--help", "--version"}) {
                const program_result info = run_binary_set_up(program.binary, {option}, setup);
                EXPECT_EQ(info.status, 1) << option;
                EXPECT_EQ(info.err, c.err) << option;
            }
        }
        // The summary asked for, on a full disk: the run fails, its files
        // as they were; without --summary nothing is lost.
        if (file_exists("/dev/full")) {
            // Here standard error is the full device and standard output is normal.
            run_setup full;
            full.full_stderr = true;
            for (const bool asked : {true, false}) {
                write_file(dir.file("out.gen"), old_gen);
                auto arguments = arguments_of(program, example.sites, example.bam_list, dir.file("out"));
                // Inserted at the front, among the options, so that the positions of the other
                // arguments relative to each other stay as they are.
                if (asked) arguments.insert(arguments.begin(), "--summary");
                const program_result result = run_binary_set_up(program.binary, arguments, full);
                // The summary is output the user asked for, so losing it is a failure. Without the
                // option the run succeeds and replaces out.gen as usual.
                EXPECT_EQ(result.status, asked ? 1 : 0) << (asked ? "asked" : "not asked");
                EXPECT_EQ(read_file(dir.file("out.gen")), asked ? old_gen : example_gen);
                expect_no_temporary_file(dir);
            }
        }
        // With nothing to list, a closed standard output loses nothing.
        write_file(dir.file("far.vcf"), "chr1\t1500\nchr1\t9000\n");
        // The two sites in far.vcf are 9000 - 1500 = 7500 apart, well over the distance of 100, so
        // there is no pair to list and nothing is written to the closed output.
        run_setup closed;
        closed.out = output::closed;
        const program_result nothing = run_binary_set_up(
            program.binary, arguments_of(program, dir.file("far.vcf"), example.bam_list, dir.file("out")), closed);
        EXPECT_EQ(nothing.status, 0);
        // linkphase forms no pair here, and says so.
        EXPECT_EQ(nothing.err, program.name == "linkphase"
                                   ? "Warning: no two neighbouring sites lie closer than "
                                     "MAX_DISTANCE (100); nothing was examined.\n"
                                   : "");
        // The run counts as a success, so its empty result takes the place of what the cases above
        // left in out.gen.
        EXPECT_EQ(read_file(dir.file("out.gen")), "");
    }
}

// With standard error closed, a warning must not land in the .gen file.
TEST(standard_error_closed, leaves_the_output_file_clean) {
    // open gives out the lowest free descriptor. With 2 closed at the start, the output file could
    // become descriptor 2 and receive every message meant for standard error.
    scratch_dir dir;
    const example_run example(dir);
    // The two added chrX sites are there to cause a warning. The listing and the result are
    // expected to be those of the plain example, so the sites themselves must add nothing to
    // either.
    write_file(dir.file("warned.vcf"), std::string(example_sites) + "chrX\t10\nchrX\t20\n");
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        run_setup setup;
        setup.close_stderr = true;
        const program_result result = run_binary_set_up(
            program.binary, arguments_of(program, dir.file("warned.vcf"), example.bam_list, dir.file("out")),
            setup);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, example_listing);
        // Compared in full, so a single line of warning text in the file would be noticed.
        EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
    }
}
