// The SLURM profile's status command: what sacct or scontrol says of a job,
// as the one word Snakemake takes (running, success or failed). Fake sacct
// and scontrol scripts stand alone on the PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

const std::string status_script = std::string(TEST_SOURCE_DIR) + "/../workflow/slurm/status.py";

// A folder that is the whole PATH of the status command: python3 and the
// fake SLURM commands, which only use the shell's built-in commands.
struct fake_slurm {
    scratch_dir dir;
    bool usable = false;

    fake_slurm() {
        const program_result python =
            run_binary("/usr/bin/env", {"python3", "-c", "import sys; print(sys.executable)"});
        if (python.status != 0 || python.out.size() < 2) return;
        usable = symlink(python.out.substr(0, python.out.size() - 1).c_str(),
                         dir.file("python3").c_str()) == 0;
    }

    // Installs `name` running the shell text `body`, each call's arguments
    // kept in NAME.calls; a null body leaves the command missing.
    void set(const std::string& name, const char* body) {
        std::remove(dir.file(name).c_str());
        std::remove(dir.file(name + ".calls").c_str());
        if (!body) return;
        write_file(dir.file(name), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                       dir.file(name + ".calls") + "'\n" + body + "\n");
        chmod(dir.file(name).c_str(), 0755);
    }

    std::vector<std::string> calls(const std::string& name) const {
        std::vector<std::string> lines;
        const std::string text = read_file(dir.file(name + ".calls"));
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    program_result status(const std::string& job) const {
        return run_binary("/usr/bin/env", {"PATH=" + dir.path, status_script, job});
    }
};

// What `scontrol show job` prints of a job in `state`.
std::string scontrol_shows(const std::string& state) {
    return "printf 'JobId=123 JobName=phase-part\\n"
           "   UserId=u(1000) GroupId=g(1000) MCS_label=N/A\\n"
           "   JobState=" + state + " Reason=None Dependency=(null)\\n"
           "   RunTime=00:00:05\\n'";
}

const char* const no_record = "true";  // sacct's answer while it holds no record of the job
const char* const unknown_job =
    "echo 'slurm_load_jobs error: Invalid job id specified' >&2; exit 1";
const char* const no_accounting =
    "echo 'sacct: error: Slurm accounting storage is disabled' >&2; exit 1";
const char* const no_controller =
    "echo 'slurm_load_jobs error: Unable to contact slurm controller' >&2; exit 1";

const std::string sacct_arguments = "-j 123 -X --noheader --parsable2 --format=State";

}  // namespace

// Every state of a job, as sacct tells it and as scontrol tells it when
// sacct holds no record of the job.
TEST(workflow_status, every_job_state) {
    fake_slurm slurm;
    if (!slurm.usable) GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::pair<std::string, std::string>> states = {
        {"COMPLETED", "success"}, {"PENDING", "running"},    {"CONFIGURING", "running"},
        {"RUNNING", "running"},   {"COMPLETING", "running"}, {"SUSPENDED", "running"},
        {"REQUEUED", "running"},  {"RESIZING", "running"},   {"SIGNALING", "running"},
        {"STAGE_OUT", "running"}, {"FAILED", "failed"},      {"TIMEOUT", "failed"},
        {"CANCELLED", "failed"},  {"NODE_FAIL", "failed"},   {"OUT_OF_MEMORY", "failed"},
        {"BOOT_FAIL", "failed"},  {"DEADLINE", "failed"},    {"REVOKED", "failed"},
    };
    for (const auto& [state, expected] : states) {
        slurm.set("sacct", ("echo " + state).c_str());
        slurm.set("scontrol", unknown_job);
        program_result result = slurm.status("123");
        EXPECT_EQ(result.status, 0) << state << ": " << result.err;
        EXPECT_EQ(result.out, expected + "\n") << "sacct: " << state << ": " << result.err;
        EXPECT_EQ(slurm.calls("sacct"), std::vector<std::string>{sacct_arguments}) << state;

        slurm.set("sacct", no_record);
        slurm.set("scontrol", scontrol_shows(state).c_str());
        result = slurm.status("123");
        EXPECT_EQ(result.status, 0) << state << ": " << result.err;
        EXPECT_EQ(result.out, expected + "\n") << "scontrol: " << state << ": " << result.err;
        EXPECT_EQ(slurm.calls("scontrol"), std::vector<std::string>{"show job 123"}) << state;
    }
}

// What else the two commands may answer, or fail to.
TEST(workflow_status, other_answers) {
    fake_slurm slurm;
    if (!slurm.usable) GTEST_SKIP() << "python3 is not installed";
    struct status_case {
        const char* what;
        const char* job;
        const char* sacct;     // the fake's shell text; null: missing
        const char* scontrol;  // likewise
        const char* expected;
        size_t sacct_calls;  // 3 when neither command answers: asked again
        size_t scontrol_calls;
        bool warns = false;  // says on standard error that it cannot tell
    };
    const std::string pending = scontrol_shows("PENDING");
    const std::string preempted = scontrol_shows("PREEMPTED");
    const std::string completed = scontrol_shows("COMPLETED");
    const std::string running = scontrol_shows("RUNNING");
    const std::string failed = scontrol_shows("FAILED");
    const std::vector<status_case> cases = {
        {"cancelled by a user", "123", "echo 'CANCELLED by 0'", unknown_job, "failed", 1, 0},
        {"on another cluster", "123;other", "echo COMPLETED", unknown_job, "success", 1, 0},
        {"on another cluster, too new for sacct", "123;other", no_record, completed.c_str(),
         "success", 1, 1},
        {"known to neither: just submitted", "123", no_record, unknown_job, "running", 1, 1},
        {"accounting disabled", "123", no_accounting, failed.c_str(), "failed", 1, 1},
        {"accounting disabled, job unknown", "123", no_accounting, unknown_job, "running", 1, 1},
        {"no sacct, running", "123", nullptr, running.c_str(), "running", 0, 1},
        {"no sacct, completed", "123", nullptr, completed.c_str(), "success", 0, 1},
        {"no sacct, job unknown", "123", nullptr, unknown_job, "running", 0, 1},
        {"preempted and requeued", "123", "echo PREEMPTED", pending.c_str(), "running", 1, 1},
        {"preempted and ended", "123", "echo PREEMPTED", preempted.c_str(), "failed", 1, 1},
        {"preempted and forgotten", "123", "echo PREEMPTED", unknown_job, "failed", 1, 1},
        {"no SLURM commands", "123", nullptr, nullptr, "running", 0, 0, true},
        {"both commands failing", "123", no_accounting, no_controller, "running", 3, 3, true},
        {"not a job id", "Submitted batch job 123", "echo COMPLETED", completed.c_str(), "failed",
         0, 0, true},
    };
    for (const status_case& c : cases) {
        slurm.set("sacct", c.sacct);
        slurm.set("scontrol", c.scontrol);
        const program_result result = slurm.status(c.job);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, std::string(c.expected) + "\n") << c.what << ": " << result.err;
        EXPECT_EQ(!result.err.empty(), c.warns) << c.what << ": " << result.err;
        const std::string cluster =
            std::string(c.job).find(";other") != std::string::npos ? "--clusters=other " : "";
        EXPECT_EQ(slurm.calls("sacct"),
                  std::vector<std::string>(c.sacct_calls, cluster + sacct_arguments))
            << c.what;
        EXPECT_EQ(slurm.calls("scontrol"),
                  std::vector<std::string>(c.scontrol_calls, cluster + "show job 123"))
            << c.what;
    }
}
