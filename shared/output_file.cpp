/*
 * Writes an output file so that its target changes only at the very end. create_output_file
 * resolves links and opens a temporary file beside the target, or the target itself when that is
 * not a regular file. Text then goes through write_output; finish_output_file closes the stream,
 * and place_output_file renames the temporary over the target, in that order. The `temporary`
 * member carries the state: while it is set, the destructor deletes that file, so an exception at
 * any step needs no cleanup by the caller.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fatal_error.h"
#include "removal_on_signal.h"

namespace phasing {

namespace {

// Where writing to `path` lands: `path` itself, or the end of its chain of
// symbolic links (which need not exist yet). Sets errno and returns false
// when the chain cannot be followed.
bool follow_links(const std::string& path, std::string& target) {
    target = path;
    // The bound ends a cycle of links, which is reported as ELOOP.
    for (int links = 0; links < 40; ++links) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        std::string text(PATH_MAX, '\0');
        const ssize_t length = readlink(target.c_str(), &text[0], text.size());
        if (length < 0) return false;
        // readlink cuts a long text without an error, so a completely filled buffer has to count
        // as too long.
        if (static_cast<size_t>(length) == text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        text.resize(static_cast<size_t>(length));
        const size_t slash = target.rfind('/');
        // A relative link counts from the folder of the link, not the working directory: out/a.gen
        // pointing to b.gen leads to out/b.gen.
        if (text[0] != '/' && slash != std::string::npos) text = target.substr(0, slash + 1) + text;
        target = text;
    }
    errno = ELOOP;
    return false;
}

mode_t default_file_mode() {
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void open_directly(output_file& file) {
    file.handle = std::fopen(file.target.c_str(), "w");
    if (!file.handle) throw error_with_reason(message::open_output, file.path, errno);
}

void open_temporary(output_file& file, mode_t mode) {
    std::string name = file.target + ".tmp.XXXXXX";
    int descriptor;
    {
        // The name is stored and registered for removal right after creation, inside the held
        // scope. From then on the destructor also removes the file if a later step throws.
        const signals_held held;
        descriptor = mkstemp(&name[0]);
        if (descriptor < 0) throw error_with_reason(message::open_output, file.path, errno);
        file.temporary = name;
        remove_on_signal(name);
    }
    // mkstemp creates the file for its owner only, so the wanted mode must be set explicitly.
    if (fchmod(descriptor, mode) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        close(descriptor);
        throw error_with_reason(message::open_output, file.path, error);
    }
    file.handle = fdopen(descriptor, "w");
    if (!file.handle) {
        const int error = errno;
        close(descriptor);
        throw error_with_reason(message::open_output, file.path, error);
    }
}

}  // namespace

output_file::~output_file() {
    if (handle) std::fclose(handle);
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        stop_removing_on_signal(temporary);
    }
}

namespace {

void check_output_not_an_input(const struct stat& output, const std::vector<input_path>& inputs) {
    for (const auto& input : inputs) {
        struct stat info;
        // Device and inode match even when the paths are spelled differently or go through links.
        // An input that cannot be examined is passed over.
        if (stat(input.opened.c_str(), &info) == 0 && info.st_dev == output.st_dev &&
            info.st_ino == output.st_ino)
            throw fatal_error(message::overwrite_input(input.given));
    }
}

}  // namespace

void check_not_an_input(const std::string& path, const std::vector<input_path>& inputs) {
    struct stat output;
    if (stat(path.c_str(), &output) == 0) check_output_not_an_input(output, inputs);
}

void check_stdout_not_an_input(const std::vector<input_path>& inputs) {
    struct stat output;
    if (fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode))
        check_output_not_an_input(output, inputs);
}

namespace {

// The folder part of a path ("." when it has none) and the name in it.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// Only the folders need to exist, so this works before either file is in place, but both targets
// must already be set by create_output_file. "x.gen" and "./x.gen" compare equal.
bool same_destination(const output_file& a, const output_file& b) {
    const auto [a_folder, a_name] = folder_and_name(a.target);
    const auto [b_folder, b_name] = folder_and_name(b.target);
    if (a_name != b_name) return false;
    struct stat a_info;
    struct stat b_info;
    return stat(a_folder.c_str(), &a_info) == 0 && stat(b_folder.c_str(), &b_info) == 0 &&
           a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
}

void create_output_file(output_file& file, const std::string& path) {
    file.path = path;
    if (!follow_links(path, file.target)) throw error_with_reason(message::open_output, path, errno);
    struct stat info;
    if (stat(file.target.c_str(), &info) != 0) {
        open_temporary(file, default_file_mode());
        return;
    }
    if (S_ISDIR(info.st_mode)) throw error_with_reason(message::open_output, path, EISDIR);
    if (!S_ISREG(info.st_mode)) {
        open_directly(file);
        return;
    }
    // A file that could not be emptied in place is not replaced either.
    if (access(file.target.c_str(), W_OK) != 0) throw error_with_reason(message::open_output, path, errno);
    // The replacement keeps the permission bits of the file it replaces.
    open_temporary(file, info.st_mode & 07777);
}

void write_output(output_file& file, const std::string& text) {
    if (text.empty()) return;
    // Cleared so that a failure which sets no errno is reported without a stale, misleading
    // reason.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file.handle) != text.size())
        throw error_with_reason(message::write_output, file.path, errno);
    file.written.add(text);
}

void flush_output(output_file& file) {
    errno = 0;
    if (std::fflush(file.handle) != 0 || std::ferror(file.handle))
        throw error_with_reason(message::write_output, file.path, errno);
}

void finish_output_file(output_file& file) {
    std::FILE* handle = file.handle;
    if (!handle) return;
    // Cleared before anything can throw, since the destructor would otherwise close the stream a
    // second time.
    file.handle = nullptr;
    bool failed = std::ferror(handle) != 0;
    errno = 0;
    // The data on the disk before the file takes its place: a crash or a
    // power cut then leaves the old file or the whole new one, and a network
    // file system reports a failed write here rather than never.
    if (!failed && !file.temporary.empty())
        failed = std::fflush(handle) != 0 || fsync(fileno(handle)) != 0;
    // Kept because fclose, which runs even after a failure, may change errno.
    const int failure = errno;
    if (std::fclose(handle) != 0 || failed)
        throw error_with_reason(message::write_output, file.path, failed && failure != 0 ? failure : errno);
}

void place_output_file(output_file& file) {
    if (file.temporary.empty()) return;
    // Both names are in one folder, so the rename replaces the target in a single step. The
    // temporary name is forgotten only after success; if this throws, the destructor still deletes
    // the file.
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0)
        throw error_with_reason(message::write_output, file.path, errno);
    stop_removing_on_signal(file.temporary);
    file.temporary.clear();
}

void close_output_file(output_file& file) {
    finish_output_file(file);
    place_output_file(file);
}

}  // namespace phasing
