// The CPU quota of control groups, from the texts of their files and from a
// made-up file tree of both cgroup versions.
#include <gtest/gtest.h>

#include <filesystem>

#include "cpu_quota.h"
#include "program_run.h"

using namespace phasing;

TEST(cpu_quota, texts_of_both_versions) {
    EXPECT_EQ(cpu_max_limit("400000 100000\n"), 4u);
    EXPECT_EQ(cpu_max_limit("150000 100000"), 2u);  // rounded up
    EXPECT_EQ(cpu_max_limit("50000 100000"), 1u);
    EXPECT_EQ(cpu_max_limit("200000"), 2u);
    EXPECT_EQ(cpu_max_limit("max 100000\n"), std::nullopt);
    EXPECT_EQ(cpu_max_limit(""), std::nullopt);
    EXPECT_EQ(cpu_max_limit("x 100000"), std::nullopt);
    EXPECT_EQ(cpu_max_limit("100000 0"), std::nullopt);
    EXPECT_EQ(cpu_max_limit("9223372036854775807 100000"), std::nullopt);  // no real limit
    EXPECT_EQ(cpu_max_limit("99999999999999999999 100000"), std::nullopt);
    EXPECT_EQ(cfs_limit("300000\n", "100000\n"), 3u);
    EXPECT_EQ(cfs_limit("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cfs_limit("", ""), std::nullopt);
}

TEST(cpu_quota, found_on_the_group_or_a_group_above_it) {
    scratch_dir dir;
    namespace fs = std::filesystem;
    const auto put = [&](const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(dir.file(path)).parent_path());
        write_file(dir.file(path), text);
    };
    // Version 2: the job's group allows 6, the slice above it 4.
    put("v2/proc/self/cgroup", "0::/slice/job\n");
    put("v2/sys/fs/cgroup/slice/job/cpu.max", "600000 100000\n");
    put("v2/sys/fs/cgroup/slice/cpu.max", "400000 100000\n");
    put("v2/sys/fs/cgroup/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroup_cpu_limit(dir.file("v2")), 4u);
    // Version 1, as a container sees it: the group's path is not there, the
    // mount's top holds the quota.
    put("v1/proc/self/cgroup", "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
    put("v1/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n");
    put("v1/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroup_cpu_limit(dir.file("v1")), 2u);
    // No limit anywhere, or no cgroup file at all.
    put("none/proc/self/cgroup", "0::/\n1:cpu:/\n");
    put("none/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n");
    put("none/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroup_cpu_limit(dir.file("none")), std::nullopt);
    EXPECT_EQ(cgroup_cpu_limit(dir.file("nothing")), std::nullopt);
}
