#pragma once

// Scenarios that change what a process may do (its user, its limits, its
// mounts) run in a child process, which reports back as text: "" when the
// scenario held, or what went wrong.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support.hpp"

namespace testing_support {

/// What a child reports when the machine cannot give it what the scenario
/// needs; the rest of the text says why.
inline constexpr std::string_view kSkipped = "skipped: ";

/// The exit status of a child whose body threw or recorded a failure.
inline constexpr int kChildFailed = 86;

/// Ends the child process of a fork through `body`, which never returns
/// into the test runner: once `body` returns, with status 0, after writing
/// what it returned to `out`; where it throws or records a GoogleTest
/// failure, with status kChildFailed, after writing what it threw or
/// recorded. Nothing is written where `out` is negative.
[[noreturn]] void EndChild(int out, const std::function<std::string()>& body);

/// How long a child scenario may take; then it is killed.
inline constexpr std::chrono::seconds kChildDeadline{240};

/// In the parent: reads what the child `child` writes to `in` until the
/// child closes it, waits for the child, and returns what it wrote where it
/// ended with status 0; otherwise how it ended (what it threw or recorded,
/// its status or its signal, or that it had not ended by `deadline`),
/// which is never "" and never kSkipped.
std::string ChildReport(pid_t child, int in, std::chrono::seconds deadline = kChildDeadline);

/// Runs `body` in a child process and returns what it returned, or how the
/// child ended otherwise (ChildReport).
std::string InChildProcess(const std::function<std::string()>& body,
                           std::chrono::seconds deadline = kChildDeadline);

/// In a child process: mounts a tmpfs of `size` (a mount option such as
/// "256k") on the existing directory `path`, in a mount namespace of the
/// child's own, so nothing outside sees it. An ordinary user gets a user
/// namespace of its own for that, and gives up its privileges in it again
/// once mounted, so that permissions bind as before. Returns "" or, when the
/// kernel refuses, kSkipped and why.
std::string MountScratchDisk(const char* path, const char* size);

/// In a child process run as root: makes a file system of `type` ("ext4",
/// "ext2", "btrfs", "xfs" with reflinks, "vfat", "vfat32" (FAT32) or "exfat", the last three
/// through FUSE) in an image of `size` (as truncate reads it: "16M") beside
/// the existing directory `path`, and mounts it there, in a mount namespace
/// of the child's own. Returns "" or, where the machine cannot, kSkipped
/// and why.
std::string MountImage(const char* path, const char* type, const char* size);

/// In a child process run as root: becomes the unprivileged user kNobody,
/// in its group and no other. Returns "" or what failed.
std::string BecomeNobody();

/// In a child process run as root: makes `directory` the unprivileged user
/// 65534's and becomes that user, so that permissions bind. For anyone else
/// they bind already, and nothing changes. Returns "" or what failed.
std::string BecomeUnprivileged(const std::filesystem::path& directory);

/// Runs `scenario` in a child process as root, where the user kNobody exists
/// beside it: as root itself, or, for an ordinary user, in a user namespace
/// that maps the user to root and its subordinate ids (/etc/subuid, through
/// newuidmap) to the users after it. Returns what it returned, or kSkipped
/// and why where neither can be had.
std::string AsRootBesideNobody(const std::function<std::string()>& scenario);

/// The unprivileged user tests run scenarios as when they run as root.
inline constexpr uid_t kNobody = 65534;

/// Runs `scenario` in a child process in the directory "work" of `dir`, as
/// the unprivileged user 65534 when the tests run as root, so that
/// permissions bind; returns what it returned.
std::string AsUnprivilegedUser(const TempDir& dir, const std::function<std::string()>& scenario);

}  // namespace testing_support

/// Checks a condition in a scenario, returning what failed.
#define EXPECT_OR_RETURN(condition)                              \
  do {                                                           \
    if (!(condition)) return std::string("failed: " #condition); \
  } while (false)

/// Checks that two values are equal in a scenario, returning both when not.
#define EXPECT_EQ_OR_RETURN(actual, expected)                                                          \
  do {                                                                                                 \
    if (const auto& actualValue = (actual); !(actualValue == (expected))) {                            \
      return std::string("failed: " #actual " == " #expected "\n  actual   ") +                        \
             testing::PrintToString(actualValue) + "\n  expected " + testing::PrintToString(expected); \
    }                                                                                                  \
  } while (false)

/// Skips the test when a scenario reports that the machine cannot run it,
/// and otherwise expects it to have held.
#define EXPECT_SCENARIO(result)                                                                  \
  do {                                                                                           \
    const std::string scenarioResult = (result);                                                 \
    if (scenarioResult.starts_with(::testing_support::kSkipped)) GTEST_SKIP() << scenarioResult; \
    EXPECT_EQ(scenarioResult, "");                                                               \
  } while (false)
