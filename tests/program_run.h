// End-to-end helpers: BAM files made from SAM text at test time, and runs of
// the built programs with their output captured.
#pragma once
#include <string>
#include <vector>

// A fresh scratch folder, removed when the object goes away.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Writes `text` to `path`.
void write_file(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Turns SAM text (header and records, tab-separated) into a coordinate-sorted
// BAM at `bam_path` with samtools; `index` also writes the .bai.
void make_bam(const std::string& bam_path, const std::string& sam_text, bool index = false);

struct program_result {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Two fresh temporary files for a child's standard output and error, open
// for writing; the caller closes the descriptors and removes the files.
struct capture_files {
    std::string out_path;
    std::string err_path;
    int out_fd = -1;
    int err_fd = -1;
};
capture_files make_capture_files();

// In a child process: replaces it by `binary` with `arguments` (no shell);
// exits with status 127 when that fails.
[[noreturn]] void exec_binary(const std::string& binary, const std::vector<std::string>& arguments);

// Runs `binary` with `arguments` (no shell), capturing both streams; with a
// non-empty `cwd` the program runs in that folder.
program_result run_binary(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& cwd = std::string());
