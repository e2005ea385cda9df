/*
 * Works out how many processors the control groups of this process allow. cgroup_cpu_limit reads
 * the group paths from /proc/self/cgroup, looks for quota files in each group's folder and the
 * folders above it, and keeps the smallest limit found. An unreadable file, an unlimited quota and
 * malformed text alike count as no limit, and an empty result means that none was found.
 */
#include "cpu_quota.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace phasing {

namespace {

// A file that cannot be opened gives empty text, which the parsers below turn into no limit.
std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A positive whole number and nothing else but blanks around it.
std::optional<long long> positive_number(const std::string& text) {
    std::istringstream in(text);
    long long value = 0;
    std::string rest;
    // The -1 that cfs uses for no quota is rejected as not positive, and "5x" or "5 6" because
    // something is left after the number.
    if (!(in >> value) || value <= 0 || (in >> rest)) return std::nullopt;
    return value;
}

std::optional<unsigned> quota_cpus(long long quota, long long period) {
    // Rounds up: 150000 over 100000 gives 2, and 50000 over 100000 gives 1. period must not be 0,
    // which positive_number sees to.
    const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    if (cpus < 1) return 1u;
    if (cpus > 1000000) return std::nullopt;
    return static_cast<unsigned>(cpus);
}

void keep_smaller(std::optional<unsigned>& limit, std::optional<unsigned> more) {
    if (more && (!limit || *more < *limit)) limit = more;
}

// The folder and every folder above it up to `top`.
std::vector<std::string> folder_and_parents(const std::string& top, std::string path) {
    std::vector<std::string> folders;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // For "/a/b" this adds top/a/b, top/a and top itself; a path of "/" gives top alone. Limits
    // set higher up bind the groups below, so they count too.
    while (true) {
        folders.push_back(top + path);
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) break;
        path.erase(slash);
    }
    return folders;
}

}  // namespace

std::optional<unsigned> cpu_max_limit(const std::string& text) {
    std::istringstream in(text);
    std::string quota;
    std::string period_text;
    if (!(in >> quota) || quota == "max") return std::nullopt;
    const auto q = positive_number(quota);
    // The period defaults to 100000 microseconds when left out.
    const auto p = (in >> period_text) ? positive_number(period_text) : std::optional<long long>(100000);
    if (!q || !p) return std::nullopt;
    return quota_cpus(*q, *p);
}

std::optional<unsigned> cfs_limit(const std::string& quota, const std::string& period) {
    const auto q = positive_number(quota);
    const auto p = positive_number(period);
    if (!q || !p) return std::nullopt;
    return quota_cpus(*q, *p);
}

std::optional<unsigned> cgroup_cpu_limit(const std::string& root) {
    std::optional<unsigned> limit;
    std::istringstream lines(file_text(root + "/proc/self/cgroup"));
    std::string line;
    const std::string mount = root + "/sys/fs/cgroup";
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path
        const size_t first = line.find(':');
        // A line without a first colon carries npos over, so one test skips both kinds of short
        // line.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // Version 2 lines look like "0::/a", with no controllers, and keep quota and period in one
        // cpu.max file.
        if (controllers.empty()) {
            for (const auto& folder : folder_and_parents(mount, path))
                keep_smaller(limit, cpu_max_limit(file_text(folder + "/cpu.max")));
            continue;
        }
        // Names are compared whole, so "cpuset" or "cpuacct" alone does not count.
        bool has_cpu = false;
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ',')) has_cpu = has_cpu || name == "cpu";
        if (!has_cpu) continue;
        // In a container the group's own path may not be visible: its
        // folders and the mount's top are all looked at.
        for (const std::string& top : {mount + "/" + controllers, mount + "/cpu"})
            for (const auto& folder : folder_and_parents(top, path))
                keep_smaller(limit, cfs_limit(file_text(folder + "/cpu.cfs_quota_us"),
                                              file_text(folder + "/cpu.cfs_period_us")));
    }
    return limit;
}

}  // namespace phasing
