// The CPU quota of the process's control groups: a container or a cluster
// job limited to four CPUs' worth of time gets 4.
#pragma once
#include <optional>
#include <string>

namespace phasing {

// The CPUs a cgroup v2 "cpu.max" text allows ("400000 100000" gives 4,
// rounded up); nothing for "max" or a text that does not parse.
std::optional<unsigned> cpu_max_limit(const std::string& text);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts
// (a quota of -1 is no limit).
std::optional<unsigned> cfs_limit(const std::string& quota, const std::string& period);

// The smallest limit of the control groups that /proc/self/cgroup names, on
// this one and every one above it, under the cgroup file systems; `root`
// is put before both paths (for tests). Nothing when no limit is set.
std::optional<unsigned> cgroup_cpu_limit(const std::string& root = std::string());

}  // namespace phasing
