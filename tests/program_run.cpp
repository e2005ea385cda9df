/*
 * Makes the files that end-to-end tests work on, and runs a program with its output caught in
 * temporary files. run_binary forks, points the child's streams at the files from
 * make_capture_files, lets exec_binary replace the child, waits, then reads the files back and
 * deletes them. A child that cannot change folder exits with 126, one that cannot start the
 * program with 127.
 */
#include "program_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

scratch_dir::scratch_dir() {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/phase_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path = made;
}

scratch_dir::~scratch_dir() {
    const std::string command = "rm -rf '" + path + "'";
    // A failed removal is ignored, since a destructor must not throw.
    if (std::system(command.c_str()) != 0) {
    }
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void make_bam(const std::string& bam_path, const std::string& sam_text, bool index) {
    const std::string sam_path = bam_path + ".sam";
    write_file(sam_path, sam_text);
    std::string command = "samtools sort -o '" + bam_path + "' '" + sam_path + "' 2>/dev/null";
    // The index is made only after the sort succeeded, and the exit status checked below covers
    // both.
    if (index) command += " && samtools index '" + bam_path + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("samtools could not make " + bam_path);
    std::remove(sam_path.c_str());
}

namespace {
std::string slurp(const std::string& path) {
    std::string text = read_file(path);
    std::remove(path.c_str());
    return text;
}
}  // namespace

capture_files make_capture_files() {
    char out_pattern[] = "/tmp/phase_out_XXXXXX";
    char err_pattern[] = "/tmp/phase_err_XXXXXX";
    capture_files files;
    files.out_fd = mkstemp(out_pattern);
    files.err_fd = mkstemp(err_pattern);
    if (files.out_fd < 0 || files.err_fd < 0) throw std::runtime_error("mkstemp failed");
    // Copied only now, when mkstemp has put the real names into the patterns.
    files.out_path = out_pattern;
    files.err_path = err_pattern;
    return files;
}

void exec_binary(const std::string& binary, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which stay alive until execv; the null pointer
    // ends the list.
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
}

program_result run_binary(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& cwd) {
    const capture_files files = make_capture_files();
    const pid_t child = fork();
    if (child == 0) {
        dup2(files.out_fd, 1);
        dup2(files.err_fd, 2);
        // A relative `binary` is looked up from `cwd`, because the chdir comes before the exec.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        exec_binary(binary, arguments);
    }
    close(files.out_fd);
    close(files.err_fd);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    program_result result;
    // A program ended by SIGTERM (15), for example, gets 143.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // Read only after waitpid, when the program has written all its output.
    result.out = slurp(files.out_path);
    result.err = slurp(files.err_path);
    return result;
}
