// The exclusive create (a write that never replaces a file) on file systems that lack a no-replace
// rename, hard links, or both. This program defines the system calls itself, and the engine,
// linked statically into it, calls these: each can be made to fail the way such a file system
// fails it, and otherwise passes the call on to the kernel.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "engine/output/placement.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"

namespace {

// The errno each call fails with; 0 passes it on.
struct CallFaults {
    int renameat2 = 0;
    int link = 0;
    int rename = 0;
};
CallFaults call_faults;

bool fail_with(int error) {
    if (error == 0) {
        return false;
    }
    errno = error;
    return true;
}

}  // namespace

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
    if (fail_with(call_faults.renameat2)) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, old_dir, old_path, new_dir, new_path, flags));
}

extern "C" int linkat(int old_dir, const char* from, int new_dir, const char* to,
                      int flags) noexcept {
    if (fail_with(call_faults.link)) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, old_dir, from, new_dir, to, flags));
}

extern "C" int renameat(int old_dir, const char* from, int new_dir, const char* to) noexcept {
    if (fail_with(call_faults.rename)) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, old_dir, from, new_dir, to, 0));
}

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

// Sets the faults for one scope.
class FaultyCalls {
  public:
    explicit FaultyCalls(CallFaults set) { call_faults = set; }
    FaultyCalls(const FaultyCalls&) = delete;
    FaultyCalls& operator=(const FaultyCalls&) = delete;
    ~FaultyCalls() { call_faults = {}; }
};

std::string system_message(int error, const fs::path& path) {
    return std::string(std::strerror(error)) + ": '" + path.string() + "'";
}

TEST(ExclusiveCreate, EveryFallbackWritesOnlyAFreeName) {
    const struct {
        const char* label;
        CallFaults faults;
    } cases[] = {
        {"no-replace rename", {}},
        {"hard link", {EINVAL, 0, 0}},
        {"hard link, no such call", {ENOSYS, 0, 0}},
        {"exclusive open", {EINVAL, EPERM, 0}},
        {"exclusive open, not supported", {ENOTSUP, EOPNOTSUPP, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        test::write_file(dir / "taken.png", "someone's file");
        const FaultyCalls calls(c.faults);
        EXPECT_TRUE(detail::write_output(dir / "free.png", "ours", false));
        EXPECT_FALSE(detail::write_output(dir / "taken.png", "ours", false));
        EXPECT_EQ(test::read_file(dir / "free.png"), "ours");
        EXPECT_EQ(test::read_file(dir / "taken.png"), "someone's file");
        EXPECT_EQ(test::files_under(dir.path()), (Files{"free.png", "taken.png"}))
            << "no temporary file left behind";
    }
}

TEST(ExclusiveCreate, FailuresOfAnyStepLeaveNothingBehind) {
    const struct {
        const char* label;
        CallFaults faults;
        int reported;
    } cases[] = {
        {"rename refused", {EACCES, 0, 0}, EACCES},
        {"link failed", {EINVAL, EIO, 0}, EIO},
        // The exclusive open took the name, then writing into it failed: the name is freed.
        {"write after exclusive open", {EINVAL, EPERM, EIO}, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const fs::path path = dir / "icon.png";
        const FaultyCalls calls(c.faults);
        EXPECT_THAT(
            [&] { detail::write_output(path, "ours", false); },
            testing::ThrowsMessage<Error>(testing::StrEq(system_message(c.reported, path))));
        EXPECT_EQ(test::count_entries(dir.path()), 0);
    }
}

}  // namespace
}  // namespace brimvane
