// The job pool's size follows the CPUs the process may use, and the files it makes do not: the
// probe program runs under a narrowed affinity mask and with the thread count set outright.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/parallel.hpp"

namespace brimvane {
namespace {

struct ProbeRun {
    std::optional<int> cpus;  // CPUs of the affinity mask, the first ones the test may use
    std::optional<std::string> threads_variable;
};

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// The probe's standard output; empty when it could not run or failed.
std::string run_probe(const ProbeRun& run) {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        if (run.cpus) {
            cpu_set_t set;
            CPU_ZERO(&set);
            const std::vector<int> cpus = allowed_cpus();
            for (int i = 0; i < *run.cpus; ++i) {
                CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
            }
            sched_setaffinity(0, sizeof(set), &set);
        }
        if (run.threads_variable) {
            setenv(detail::THREADS_VARIABLE, run.threads_variable->c_str(), 1);
        } else {
            unsetenv(detail::THREADS_VARIABLE);
        }
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl(JOB_THREADS_PROBE, JOB_THREADS_PROBE, nullptr);
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string out;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string{};
}

std::string line_of(const std::string& out, const std::string& key) {
    const std::size_t at = out.find(key + ' ');
    return at == std::string::npos
               ? std::string{}
               : out.substr(at + key.size() + 1, out.find('\n', at) - at - key.size() - 1);
}

// After the thread lines: the sizes and checksums of the files.
std::string files_of(const std::string& out) {
    const std::size_t at = out.find("png ");
    return at == std::string::npos ? std::string{} : out.substr(at);
}

TEST(JobThreads, FollowTheAffinityMask) {
    if (allowed_cpus().size() < 2) {
        GTEST_SKIP() << "needs two CPUs";
    }
    const std::string out = run_probe({2, std::nullopt});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(line_of(out, "threads"), "2");
    // The calling thread and one helper.
    EXPECT_EQ(line_of(out, "running"), "2");
    const std::string alone = run_probe({1, std::nullopt});
    EXPECT_EQ(line_of(alone, "threads"), "1");
    EXPECT_EQ(line_of(alone, "running"), "1");
}

// The environment variable holds over the mask; what it cannot read as a count is ignored.
TEST(JobThreads, VariableSetsTheCount) {
    if (allowed_cpus().size() < 2) {
        GTEST_SKIP() << "needs two CPUs";
    }
    EXPECT_EQ(line_of(run_probe({2, "5"}), "threads"), "5");
    EXPECT_EQ(line_of(run_probe({2, "5"}), "running"), "5");
    for (const char* ignored : {"0", "-3", "two", "4x", ""}) {
        EXPECT_EQ(line_of(run_probe({2, ignored}), "threads"), "2") << ignored;
    }
    EXPECT_EQ(detail::threads_override("100000"), detail::MAX_JOB_THREADS);
}

// The same bytes on 1, 2 and 15 threads, and under a 2-CPU mask.
TEST(JobThreads, SameFilesOnAnyNumberOfThreads) {
    const std::string one = files_of(run_probe({std::nullopt, "1"}));
    ASSERT_FALSE(one.empty());
    for (const char* threads : {"2", "15"}) {
        EXPECT_EQ(files_of(run_probe({std::nullopt, threads})), one) << threads << " threads";
    }
    if (allowed_cpus().size() >= 2) {
        EXPECT_EQ(files_of(run_probe({2, std::nullopt})), one) << "two CPUs";
    }
}

}  // namespace
}  // namespace brimvane
