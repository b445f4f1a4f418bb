#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <variant>

#include "chart/run.hpp"
#include "isolation.hpp"
#include "report_runs.hpp"
#include "support.hpp"
#include "writer/io_error.hpp"
#include "writer/linux/file_system.hpp"
#include "writer/linux/path_walk.hpp"
#include "writer/report_file.hpp"

namespace writer {
namespace {

namespace fs = std::filesystem;
using chart::ChartState;
using chart::ChartSurface;
using chart::FillFixedFields;
using chart::kFirstDayNumber;
using chart::kLastDayNumber;
using chart::NoSurface;
using chart::ReportHeader;
using chart::ReportSize;
using chart::RunChart;
using native::AllocatedBytes;
using native::MayFollowLink;
using native::MountTypeOf;
using testing_support::AsUnprivilegedUser;
using testing_support::BecomeUnprivileged;
using testing_support::InChildProcess;
using testing_support::kEarlier;
using testing_support::kNobody;
using testing_support::MountScratchDisk;
using testing_support::ReadFile;
using testing_support::RecordingSurface;
using testing_support::ReportOf;
using testing_support::RunMessage;
using testing_support::TempDir;
using testing_support::Utf8Path;
using testing_support::WriteFile;

mode_t ModeOf(const fs::path& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ReportFile, CreateErrorsNameTheCondition) {
  TempDir dir;
  fs::create_directory("report.txt");
  WriteFile("plain", "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing/report", "Invalid filename"},       // a directory that does not exist
      {"plain/report", "Invalid filename"},         // a file where a directory should be
      {"report", "File access denied"},             // a directory named like the report
      {std::string(256, 'a'), "Invalid filename"},  // 260 characters with ".txt"
      {"dir/" + std::string(300, 'b'), "Invalid filename"},
  };
  for (const auto& [name, message] : cases) EXPECT_EQ(RunMessage(name), message) << name;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"plain", "report.txt"}));
  EXPECT_TRUE(fs::is_empty("report.txt"));
  EXPECT_EQ(RunMessage("next"), "");  // nothing of the failures lingers
}

// Behind the message the user sees, an error keeps the call that failed and
// its errno, or no call where the writer itself refused.
TEST(ReportFile, ErrorsCarryTheFailingCall) {
  TempDir dir;
  fs::create_directory("folder.txt");
  fs::create_symlink("loop.txt", "loop.txt");
  const struct {
    const char* path;
    const char* message;
    const char* call;
    int code;
  } cases[] = {
      {"missing/report.txt", "Invalid filename", "fstatat", ENOENT},
      {"folder.txt", "File access denied", "", EACCES},
      {"loop.txt", "I/O error 40", "", ELOOP},
  };
  for (const auto& c : cases) {
    try {
      ReportFile report(c.path, 1);
      ADD_FAILURE() << c.path << " opened";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.path;
      EXPECT_EQ(error.Call(), c.call) << c.path;
      EXPECT_EQ(error.Code(), c.code) << c.path;
    }
  }
}

// Another program's hold on the earlier report, as the writer meets it at
// the start: a lock taken with flock, which fcntl's locks do not see, is
// waited for and then refused; a lease (as file servers take) is given up
// when the run asks for the file, and the run goes on.
constexpr int kHolderDeadlineMs = 10000;  // for the holder to take its lock or lease

TEST(ReportFile, OtherProgramsLocksAndLeasesAreWaitedFor) {
  for (const bool lease : {false, true}) {
    SCOPED_TRACE(lease ? "a lease, given up on request" : "a flock lock, held throughout");
    TempDir dir;
    WriteFile("report.txt", kEarlier);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      static volatile std::sig_atomic_t asked = 0;
      signal(SIGIO, [](int) { asked = 1; });
      const int fd = open("report.txt", O_RDONLY);
      const bool held = lease ? fcntl(fd, F_SETLEASE, F_RDLCK) == 0 : flock(fd, LOCK_EX) == 0;
      if (::write(ready[1], held ? "y" : "n", 1) != 1) _exit(1);
      // Until asked to give the lease up; the parent ends it in any case.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!asked && std::chrono::steady_clock::now() < deadline) usleep(1000);
      if (lease) fcntl(fd, F_SETLEASE, F_UNLCK);
      pause();
      _exit(0);
    }
    // Only the holder writes: should it end first, the read ends too.
    close(ready[1]);
    char held = 0;
    pollfd answer{ready[0], POLLIN, 0};
    const bool readyInTime = poll(&answer, 1, kHolderDeadlineMs) == 1;
    const bool answered = readyInTime && read(ready[0], &held, 1) == 1;
    const std::string message = answered && held == 'y' ? RunMessage("report") : "";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    ASSERT_TRUE(readyInTime) << "the holder did not answer within " << kHolderDeadlineMs << " ms";
    ASSERT_TRUE(answered) << "the holder ended before it held the report";
    if (held != 'y') GTEST_SKIP() << "no " << (lease ? "leases" : "flock") << " here";
    EXPECT_EQ(message, lease ? "" : "File access denied");
    EXPECT_EQ(ReadFile("report.txt"), lease ? ReportOf("01.01.2024") : kEarlier);
  }
}

TEST(ReportFile, OnlyRegularFilesAreReportsAndNothingWaits) {
  TempDir dir;
  ASSERT_EQ(mkfifo("unread.txt", 0600), 0);
  ASSERT_EQ(mkfifo("held.txt", 0600), 0);
  // A reader that holds its pipe open and never reads.
  const int reader = open("held.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket.txt");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", "null.txt");
  const auto before = dir.Names();

  for (const char* name : {"unread", "held", "socket", "null"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunMessage(name), "File access denied") << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
  }
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written to the pipe
  EXPECT_EQ(dir.Names(), before);
  close(reader);
  close(listener);
}

TEST(ReportFile, NameLengthCountsCharactersNotBytes) {
  TempDir dir;
  // 259 characters in all, Cyrillic ones taking two bytes each.
  const std::string cyrillic100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "ж";
    return s;
  }();
  const std::string nested = cyrillic100 + "/" + cyrillic100 + "/";
  fs::create_directories(Utf8Path(nested));
  EXPECT_EQ(RunMessage(nested + std::string(53, 'c')), "");
  EXPECT_TRUE(fs::exists(Utf8Path(nested + std::string(53, 'c') + ".txt")));
  EXPECT_EQ(RunMessage(nested + std::string(54, 'c')), "Invalid filename");
  EXPECT_FALSE(fs::exists(Utf8Path(nested + std::string(54, 'c') + ".txt")));
}

TEST(ReportFile, ReplacingKeepsPermissionBits) {
  TempDir dir;
  WriteFile("kept.txt", kEarlier);
  chmod("kept.txt", 0640);
  ASSERT_EQ(RunMessage("kept"), "");
  EXPECT_EQ(ModeOf("kept.txt"), 0640u);
  EXPECT_NE(ReadFile("kept.txt"), kEarlier);

  const mode_t mask = umask(022);
  ASSERT_EQ(RunMessage("new"), "");
  umask(mask);
  EXPECT_EQ(ModeOf("new.txt"), 0644u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.txt", "new.txt"}));
}

TEST(ReportFile, LinksAreFollowedAndTheirTargetReplaced) {
  TempDir dir;
  fs::create_directory("elsewhere");
  WriteFile("elsewhere/real.txt", kEarlier);
  fs::create_symlink("elsewhere/real.txt", "link.txt");
  fs::create_symlink("elsewhere/dangling.txt", "dangling.txt");
  fs::create_symlink("link.txt", "chain.txt");
  fs::create_symlink("loop.txt", "loop.txt");
  ASSERT_EQ(RunMessage("link"), "");
  ASSERT_EQ(RunMessage("dangling"), "");
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_TRUE(fs::is_symlink("dangling.txt"));
  EXPECT_EQ(ReadFile("elsewhere/real.txt").substr(0, 2), "\r\n");
  EXPECT_EQ(ReadFile("elsewhere/real.txt"), ReadFile("elsewhere/dangling.txt"));
  EXPECT_EQ(testing_support::NamesIn("elsewhere"), (std::vector<std::string>{"dangling.txt", "real.txt"}));

  WriteFile("elsewhere/real.txt", kEarlier);
  EXPECT_EQ(RunMessage("chain"), "");  // a link to a link
  EXPECT_EQ(ReadFile("elsewhere/real.txt"), ReadFile("elsewhere/dangling.txt"));
  EXPECT_EQ(RunMessage("loop"), "I/O error 40");  // ELOOP
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"chain.txt", "dangling.txt", "elsewhere", "link.txt", "loop.txt"}));
}

TEST(ReportFile, ReadOnlyPlacesAreRefusedOrRewrittenInPlace) {
  TempDir dir;
  const auto scenario = [] {
    // A directory that takes no new file, with one writable and one read-only report.
    fs::create_directory("ro");
    WriteFile("ro/writable.txt", std::string(100000, 'x'));
    WriteFile("ro/locked.txt", kEarlier);
    chmod("ro/locked.txt", 0444);
    chmod("ro", 0555);
    EXPECT_OR_RETURN(RunMessage("ro/new") == "File access denied");
    EXPECT_OR_RETURN(!fs::exists("ro/new.txt"));
    EXPECT_OR_RETURN(RunMessage("ro/locked") == "File access denied");
    EXPECT_OR_RETURN(ReadFile("ro/locked.txt") == kEarlier);
    EXPECT_OR_RETURN(RunMessage("ro/writable") == "");
    const std::string report = ReadFile("ro/writable.txt");
    EXPECT_OR_RETURN(report.size() == testing_support::kHeaderBytesBesideTheName +
                                          28 * testing_support::kDayLineBytes +
                                          testing_support::kClosingLineBytes);
    EXPECT_OR_RETURN(report.find('x') == std::string::npos);
    EXPECT_OR_RETURN(report.ends_with("\r\n\r\n"));
    chmod("ro", 0755);
    return std::string();
  };
  EXPECT_EQ(AsUnprivilegedUser(dir, scenario), "");
}

// A run that fails while writing leaves no trace and the earlier report as it was.
std::string FailedRunLeavesEarlierReport(const std::string& message,
                                         const std::function<std::string()>& failingRun) {
  WriteFile("report.txt", kEarlier);
  EXPECT_EQ_OR_RETURN(failingRun(), message);
  EXPECT_EQ_OR_RETURN(ReadFile("report.txt"), kEarlier);
  EXPECT_EQ_OR_RETURN(testing_support::NamesIn("."), std::vector<std::string>{"report.txt"});
  EXPECT_EQ_OR_RETURN(RunMessage("report"), "");
  EXPECT_OR_RETURN(ReadFile("report.txt") != kEarlier);
  return "";
}

TEST(ReportFile, FileSizeLimitFailsWithEfbig) {
  TempDir dir;
  const auto limitedRun = [] {
    return InChildProcess([] {
      // As the program does: a write past the limit must fail, not kill.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      return RunMessage("report", "01.01.2000", "31.12.2099");
    });
  };
  EXPECT_EQ(FailedRunLeavesEarlierReport("I/O error 27", limitedRun), "");
}

TEST(ReportFile, FullDiskFailsWithEnospc) {
  TempDir dir;
  fs::create_directory("disk");
  EXPECT_SCENARIO(InChildProcess([] {
    if (const std::string refused = MountScratchDisk("disk", "256k"); !refused.empty()) {
      return refused;
    }
    fs::current_path("disk");
    return FailedRunLeavesEarlierReport("I/O error 28",
                                        [] { return RunMessage("report", "01.01.0001", "31.12.9999"); });
  }));
}

// How a run's disk is limited while it rewrites a report in place.
enum class Limit { kNone, kFileSize, kFullDisk };

struct InPlaceCase {
  const char* name;
  Limit limit;
  std::size_t earlierSize;
  const char* end;      // the period runs from 01.01.2000 to here
  const char* message;  // "" when the run succeeds
};

// Names the row, also in ctest's list, the same in every build.
void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

class InPlaceTest : public testing::TestWithParam<InPlaceCase> {};

// The folder takes no new file, so a writable report is rewritten in place:
// a limit that the reserved room runs into leaves it byte for byte as it
// was, and a successful run leaves exactly the new report, longer or shorter.
TEST_P(InPlaceTest, RewritesOnlyOnceTheRoomIsReserved) {
  const InPlaceCase& c = GetParam();
  TempDir dir;
  fs::create_directory("disk");
  chmod(dir.path().c_str(), 0755);
  const std::string earlier(c.earlierSize, 'x');
  EXPECT_SCENARIO(InChildProcess([&] {
    if (c.limit == Limit::kFullDisk) {
      if (std::string refused = MountScratchDisk("disk", "256k"); !refused.empty()) return refused;
    }
    if (std::string failed = BecomeUnprivileged("disk"); !failed.empty()) return failed;
    WriteFile("disk/report.txt", earlier);
    chmod("disk", 0555);
    if (c.limit == Limit::kFileSize) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100000, 100000};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string message = RunMessage("disk/report", "01.01.2000", c.end);
    const std::string report = ReadFile("disk/report.txt");
    chmod("disk", 0755);
    EXPECT_EQ_OR_RETURN(message, std::string(c.message));
    EXPECT_OR_RETURN(report == (message.empty() ? ReportOf("01.01.2000", c.end) : earlier));
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("disk"), std::vector<std::string>{"report.txt"});
    return std::string();
  }));
}

// clang-format off
constexpr InPlaceCase kInPlaceCases[] = {
    {"FileSizeLimit", Limit::kFileSize, 50000, "31.12.2099", "I/O error 27"},
    {"FullDisk", Limit::kFullDisk, 100000, "31.12.2099", "I/O error 28"},
    {"Shorter", Limit::kNone, 100000, "28.01.2000", ""},
    {"Longer", Limit::kNone, 100, "31.12.2009", ""},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(FolderTakesNoNewFile, InPlaceTest, testing::ValuesIn(kInPlaceCases),
                         [](const testing::TestParamInfo<InPlaceCase>& row) {
                           return std::string(row.param.name);
                         });

// A surface that, at its call number `pauseAt`, tells the parent through
// `signal` and waits there to be killed.
class PausingSurface : public ChartSurface {
 public:
  PausingSurface(int pauseAt, int signal) : pauseAt_(pauseAt), signal_(signal) {}
  void DrawBox(int, int, int, int) override { Count(); }
  void DrawTextAt(int, int, std::string_view) override { Count(); }

 private:
  void Count() {
    if (calls_++ != pauseAt_) return;
    [[maybe_unused]] auto written = ::write(signal_, "!", 1);
    for (;;) pause();
  }
  int pauseAt_;
  int signal_;
  int calls_ = 0;
};

// Whether a tracer has attached to `process`.
bool Traced(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("TracerPid:")) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

// What a child process did under strace.
struct TracedRun {
  bool attached = false;  // strace could attach to it
  int status = 0;         // its wait status
  std::string said;       // what its body returned
};

// How long a run under strace may take.
constexpr std::chrono::seconds kTracedRunDeadline{120};

// Runs `body` in a child process under strace, which acts on its system
// calls `calls` (strace's names, comma-separated) as `action` says
// ("signal=SIGKILL", "error=EIO:when=2").
TracedRun UnderStrace(const char* calls, const std::string& action,
                      const std::function<std::string()>& body) {
  TracedRun traced;
  int go[2];
  int said[2];
  if (pipe(go) != 0 || pipe(said) != 0) return traced;
  const pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    testing_support::EndChild(said[1], body);
  }
  close(said[1]);
  const std::string target = std::to_string(child);
  const std::string trace = std::string("trace=") + calls;
  const std::string inject = std::string("inject=") + calls + ":" + action;
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(), "-p",
           target.c_str(), nullptr);
    _exit(127);
  }
  for (int wait = 0; wait < 500 && !Traced(child) && waitpid(tracer, nullptr, WNOHANG) == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  traced.attached = Traced(child);
  [[maybe_unused]] const auto started = ::write(go[1], "!", 1);
  // What the body says ends with it, in time or not at all.
  const auto deadline = std::chrono::steady_clock::now() + kTracedRunDeadline;
  char buffer[256];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{said[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      kill(child, SIGKILL);
      traced.said = "the traced run had not ended after " + std::to_string(kTracedRunDeadline.count()) + " s";
      break;
    }
    const ssize_t got = read(said[0], buffer, sizeof buffer);
    if (got <= 0) break;
    traced.said.append(buffer, static_cast<std::size_t>(got));
  }
  waitpid(child, &traced.status, 0);
  waitpid(tracer, nullptr, 0);
  close(go[0]);
  close(go[1]);
  close(said[0]);
  return traced;
}

// Runs `body` in a child process that strace kills at its `when`th call of
// one of `calls`. Returns "" once killed there, kSkipped where strace cannot
// attach, or what else happened.
std::string KilledAtCall(const char* calls, const std::function<void()>& body, int when = 1) {
  const TracedRun run = UnderStrace(calls, "signal=SIGKILL:when=" + std::to_string(when), [&] {
    body();
    return std::string();
  });
  if (!run.attached) return std::string(testing_support::kSkipped) + "no strace to attach (package strace)";
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == testing_support::kChildFailed) return run.said;
  if (!WIFSIGNALED(run.status) || WTERMSIG(run.status) != SIGKILL)
    return "not killed at call " + std::to_string(when) + " of " + std::string(calls);
  return "";
}

// Once the report has its name, a sync of its folder that fails with an I/O
// error fails the run, since the name may not be on disk; a folder that
// cannot be synced at all fails nothing. The report's own sync is the first
// fsync, the folder's the second.
TEST(ReportFile, FolderSyncFailingOnceTheReportIsNamedIsShown) {
  for (const auto& [error, message] : {std::pair{"EIO", "I/O error 5"}, std::pair{"EINVAL", ""}}) {
    TempDir dir;
    WriteFile("1.txt", kEarlier);
    const TracedRun run =
        UnderStrace("fsync", "error=" + std::string(error) + ":when=2", [] { return RunMessage("1"); });
    if (!run.attached) GTEST_SKIP() << "no strace to attach (package strace)";
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.said;
    EXPECT_EQ(run.said, message) << error;
    EXPECT_EQ(ReadFile("1.txt"), ReportOf("01.01.2024")) << error;  // in place all the same
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"}) << error;
  }
}

// A fault of the moment while the earlier report's identity is read, at
// the start or once the copy is complete, is no reason to write into the
// earlier report: the run fails with it, and the earlier report stays as
// it was, whatever comes next.
TEST(ReportFile, AFaultIsNoReasonToRewriteInPlace) {
  const struct {
    const char* name;
    const char* call;
    const char* action;
    const char* message;
  } rows[] = {
      {"attribute unreadable at the start", "fgetxattr", "error=EIO:when=1", "I/O error 5"},
      {"no memory for it at the start", "fgetxattr", "error=ENOMEM:when=1", "I/O error 12"},
      {"attribute list unreadable at the start", "flistxattr", "error=EIO:when=1", "I/O error 5"},
      // The earlier report's, its copy's twice, then the earlier one's again.
      {"attribute unreadable at the end", "fgetxattr", "error=EIO:when=5", "I/O error 5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile("1.txt", kEarlier);
    if (setxattr("1.txt", "user.kept", "yes", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
    const TracedRun run = UnderStrace(row.call, row.action, [] { return RunMessage("1"); });
    if (!run.attached) GTEST_SKIP() << "no strace to attach (package strace)";
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.said;
    EXPECT_EQ(run.said, row.message);
    EXPECT_EQ(ReadFile("1.txt"), kEarlier);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
  }
}

// A file system that says it keeps no attribute list while the report has an
// access list (a FUSE server with getxattr but no listxattr) tells two things
// that cannot both be: a copy could lose the access list, so the run fails.
TEST(ReportFile, NoAttributeListBesideAnAccessListFailsTheRun) {
  TempDir dir;
  WriteFile("1.txt", kEarlier);
  if (std::system("setfacl -m u:65534:r 1.txt 2>/dev/null") != 0) GTEST_SKIP() << "no setfacl (package acl)";
  const TracedRun run = UnderStrace("flistxattr", "error=EOPNOTSUPP", [] { return RunMessage("1"); });
  if (!run.attached) GTEST_SKIP() << "no strace to attach (package strace)";
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.said;
  EXPECT_EQ(run.said, "I/O error 5");
  EXPECT_EQ(ReadFile("1.txt"), kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
}

// A file system that keeps user attributes but lists none (a FUSE server
// with getxattr but no listxattr) hides what a copy would lose: the report
// is rewritten in place, and keeps them.
TEST(ReportFile, UserAttributesNobodyCanListKeepTheReportInPlace) {
  TempDir dir;
  WriteFile("1.txt", kEarlier);
  if (setxattr("1.txt", "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here: " << errno;
  const TracedRun run = UnderStrace("flistxattr", "error=EOPNOTSUPP", [] { return RunMessage("1"); });
  if (!run.attached) GTEST_SKIP() << "no strace to attach (package strace)";
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.said;
  EXPECT_EQ(run.said, "");
  EXPECT_EQ(ReadFile("1.txt"), ReportOf("01.01.2024"));
  char value[8] = {};
  EXPECT_EQ(getxattr("1.txt", "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"});
}

// A call that is interrupted, or told to try again, for ever (as a FUSE
// server may answer) is tried again a while, then fails the run with that
// error, before the earlier report changes.
TEST(ReportFile, EndlessRetriesEnd) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' own writes (their probe of readable memory) retry EINTR for ever";
#endif
  for (const auto& [error, message] :
       {std::pair{"EINTR", "I/O error 4"}, std::pair{"EAGAIN", "I/O error 11"}}) {
    TempDir dir;
    WriteFile("1.txt", kEarlier);
    const auto start = std::chrono::steady_clock::now();
    const TracedRun run =
        UnderStrace("write", "error=" + std::string(error) + ":when=1+", [] { return RunMessage("1"); });
    if (!run.attached) GTEST_SKIP() << "no strace to attach (package strace)";
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.said;
    EXPECT_EQ(run.said, message) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << error;
    EXPECT_EQ(ReadFile("1.txt"), kEarlier) << error;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.txt"}) << error;
  }
}

struct KillPoint {
  const char* name;
  int pauseAtCall;      // the surface call to be killed at, or -1
  const char* atCalls;  // else the system calls (strace's names) to be killed at, or nullptr
  int when;             // at which of those calls
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

void RunWholeCalendar(ChartSurface& surface) {
  ChartState state;
  FillFixedFields(state);
  RunChart(state, "01.01.1980", "01.01.0001", "31.12.9999", "report", "", surface);
}

// How long a whole-calendar run may take to reach its kill point, or its end.
constexpr auto kKillPointDeadline = std::chrono::seconds(60);

// Runs the whole calendar in a child process, kills it as it reaches the
// surface call `point` names (or lets it end where it names none) and
// returns its wait status, or what went wrong.
std::variant<int, std::string> KillAt(const KillPoint& point) {
  int signal[2];
  int said[2];
  if (pipe(signal) != 0 || pipe(said) != 0) return std::string("no pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(signal[0]);
    close(said[0]);
    testing_support::EndChild(said[1], [&] {
      PausingSurface surface(point.pauseAtCall, signal[1]);
      RunWholeCalendar(surface);
      return std::string();
    });
  }
  close(signal[1]);
  close(said[1]);
  const auto deadline = std::chrono::steady_clock::now() + kKillPointDeadline;
  const auto msLeft = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
               .count()));
  };
  std::string missed;
  if (point.pauseAtCall >= 0) {
    // The surface tells once the run pauses there; the pipe ends with the run.
    pollfd paused{signal[0], POLLIN, 0};
    char byte = 0;
    if (poll(&paused, 1, msLeft()) != 1) {
      missed = "the run had not reached its surface call " + std::to_string(point.pauseAtCall) + " after " +
               std::to_string(kKillPointDeadline.count()) + " s";
    } else if (read(signal[0], &byte, 1) != 1) {
      missed = "the run ended before its surface call " + std::to_string(point.pauseAtCall);
    }
    kill(child, SIGKILL);
  } else {
    // What the child says ends with it.
    pollfd ended{said[0], POLLIN, 0};
    if (poll(&ended, 1, msLeft()) != 1) {
      missed = "the run had not ended after " + std::to_string(kKillPointDeadline.count()) + " s";
      kill(child, SIGKILL);
    }
  }
  std::string text;
  char buffer[256];
  for (ssize_t got = 0; (got = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
  int status = 0;
  waitpid(child, &status, 0);
  close(signal[0]);
  close(said[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return missed + "the run failed (status " + std::to_string(WEXITSTATUS(status)) + "): " + text;
  }
  if (!missed.empty()) return missed;
  return status;
}

class KilledRunTest : public testing::TestWithParam<KillPoint> {};

// Wherever a whole-calendar run is killed, the folder holds only the earlier
// report, as it was; a run that ends holds only the complete new one. (The
// one moment that leaves more, between naming the complete report and
// putting it in place, is KilledBeforeTheRenameTheNextRunCleansUp's.)
TEST_P(KilledRunTest, LeavesTheEarlierReportOrTheWholeNewOne) {
  const KillPoint& point = GetParam();
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  bool ended = false;
  if (point.atCalls != nullptr) {
    EXPECT_SCENARIO(KilledAtCall(
        point.atCalls,
        [] {
          NoSurface surface;
          RunWholeCalendar(surface);
        },
        point.when));
    if (HasFailure() || IsSkipped()) return;
  } else {
    const auto killed = KillAt(point);
    if (const auto* failure = std::get_if<std::string>(&killed)) FAIL() << *failure;
    ended = WIFEXITED(std::get<int>(killed));
  }

  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
  if (!ended) {
    EXPECT_EQ(ReadFile("report.txt"), kEarlier);
    return;
  }
  ChartState state;
  FillFixedFields(state);
  state.PeriodStart = kFirstDayNumber;
  state.PeriodEnd = kLastDayNumber;
  EXPECT_EQ(fs::file_size("report.txt"), ReportSize(state, ReportHeader(state)));
  // The new report's last day line, then the closing line.
  std::ifstream report("report.txt", std::ios::binary);
  report.seekg(-74, std::ios::end);
  std::string last(74, '\0');
  report.read(last.data(), 74);
  EXPECT_EQ(last.substr(0, 12), "  31.12.9999");
  EXPECT_TRUE(last.ends_with("\r\n\r\n"));
}

// The report is written in writes of a megabyte; the days before the last
// 25 are all written when the legend is drawn.
// clang-format off
constexpr KillPoint kKillPoints[] = {
    {"OpenBeforeTheFirstByte", 0, nullptr, 0},      // the wipe of the chart area
    {"AfterAMegabyte", -1, "write", 2},
    {"AfterAHundredMegabytes", -1, "write", 101},
    {"NearTheEnd", 1, nullptr, 0},                  // the legend drawn
    {"LastLineDrawn", 27, nullptr, 0},              // its closing line not yet written
    {"AllWrittenNotYetNamed", -1, "fsync", 1},      // the report's one sync, after its last byte
    {"NotKilled", -1, nullptr, 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(WholeCalendar, KilledRunTest, testing::ValuesIn(kKillPoints),
                         [](const testing::TestParamInfo<KillPoint>& row) {
                           return std::string(row.param.name);
                         });

// Where an unnamed file could not be named (no /proc), a hidden file named
// after the report stands in, and goes again however the run ends. Its name
// is never longer than a folder takes, however long the report's is.
TEST(ReportFile, NamedStagingFileCarriesTheReportsName) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  {
    ReportFile unnamed("report.txt", 5);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});  // nothing to see while it is written
  }
  EXPECT_SCENARIO(InChildProcess([] {
    if (std::string refused = MountScratchDisk("/proc", "4k"); !refused.empty()) return refused;
    // Names of 255 bytes, as long as ext4 takes, in characters of one, two
    // and four bytes, and how much of each a staging name keeps: as much as
    // leaves room for its dots and letters, cut before a whole character.
    std::string cyrillic;
    std::string emoji;
    for (int i = 0; i < 125; ++i) cyrillic += "ж";
    for (int i = 0; i < 62; ++i) emoji += "\U0001F600";
    const struct {
      std::string report;
      std::size_t kept;  // bytes of its name
    } reports[] = {
        {"report.txt", 10},
        {std::string(251, 'l') + ".txt", 237},
        {cyrillic + "a.txt", 236},
        {emoji + "abc.txt", 236},
    };
    std::vector<std::string> made;
    for (const auto& [report, kept] : reports) {
      WriteFile(report, kEarlier);
      made.push_back(report);
      {
        ReportFile named(report, 5);
        auto names = testing_support::NamesIn(".");
        EXPECT_EQ_OR_RETURN(names.size(), made.size() + 1);
        // A dot, the report's name (cut short where need be), ".tarvelo~" and eight letters or digits.
        std::erase_if(names, [&](const std::string& name) { return std::ranges::count(made, name) > 0; });
        EXPECT_EQ_OR_RETURN(names.size(), 1u);
        const std::string_view staging = names[0];
        const std::string prefix = "." + report.substr(0, kept) + ".tarvelo~";
        EXPECT_OR_RETURN(staging.starts_with(prefix) && staging.size() == prefix.size() + 8 &&
                         std::all_of(staging.begin() + prefix.size(), staging.end(),
                                     [](char c) { return std::isalnum(c) != 0; }));
        named.Put("new\r\n");
        named.Commit();
      }
      EXPECT_EQ_OR_RETURN(ReadFile(report), "new\r\n");
      {
        ReportFile abandoned(report, 3);
        abandoned.Put("abc");
      }
      EXPECT_EQ_OR_RETURN(ReadFile(report), "new\r\n");
    }
    std::ranges::sort(made);
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("."), made);
    return std::string();
  }));
}

// Killed by strace just as it would rename its complete report over the
// earlier one, a run leaves the earlier report and a hidden staging file;
// the next run removes that, and leaves the new report alone.
TEST(ReportFile, KilledBeforeTheRenameTheNextRunCleansUp) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  EXPECT_SCENARIO(KilledAtCall("rename,renameat,renameat2", [] { RunMessage("report"); }));
  if (HasFailure()) return;
  const auto left = dir.Names();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0].starts_with(".report.txt.")) << left[0];
  EXPECT_EQ(ReadFile("report.txt"), kEarlier);
  EXPECT_EQ(ReadFile(left[0]), ReportOf("01.01.2024"));
  ASSERT_EQ(RunMessage("report"), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
  // The report that took the name no longer carries a leftover's mark.
  struct stat info = {};
  ASSERT_EQ(stat("report.txt", &info), 0);
  EXPECT_FALSE(report_steps::CarriesTheMarkOfARun(info.st_atim.tv_sec)) << info.st_atim.tv_sec;
  EXPECT_FALSE(report_steps::CarriesTheMarkOfARun(info.st_mtim.tv_sec)) << info.st_mtim.tv_sec;
}

// The room a rewrite in place reserves beyond the report's end stays with
// it when the run is killed before its first byte; the next run on the
// report gives it back.
TEST(ReportFile, RoomAKilledRewriteReservedGoesWithTheNextRun) {
  TempDir dir;
  fs::create_directory("disk");
  EXPECT_SCENARIO(InChildProcess([] {
    if (std::string refused = testing_support::MountImage("disk", "ext4", "16M"); !refused.empty())
      return refused;
    WriteFile("disk/1.txt", "twelve bytes");
    // An append-only folder keeps its names: the report is rewritten in place.
    if (std::system("chattr +a disk 2>/dev/null") != 0)
      return std::string(testing_support::kSkipped) + "no chattr";
    const auto allocated = [] {
      struct stat info = {};
      stat("disk/1.txt", &info);
      return AllocatedBytes(info);
    };
    const std::uint64_t before = allocated();
    // Killed as it clears the chart area, with the room reserved and no byte written yet.
    int drawing[2];
    if (pipe(drawing) != 0) return std::string("no pipe");
    const pid_t run = fork();
    if (run == 0) {
      testing_support::EndChild(-1, [&] {
        ChartState state;
        FillFixedFields(state);
        PausingSurface surface(0, drawing[1]);
        RunChart(state, "01.01.1980", "01.01.2000", "31.12.2009", "disk/1", "", surface);
        return std::string();
      });
    }
    char byte = 0;
    const bool paused = read(drawing[0], &byte, 1) == 1;
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    close(drawing[0]);
    close(drawing[1]);
    EXPECT_OR_RETURN(paused);
    EXPECT_EQ_OR_RETURN(ReadFile("disk/1.txt"), "twelve bytes");
    EXPECT_OR_RETURN(allocated() > before + 200000);  // ten years of days, reserved
    EXPECT_EQ_OR_RETURN(RunMessage("disk/1", "01.01.2000", "28.01.2000"), "");
    EXPECT_EQ_OR_RETURN(ReadFile("disk/1.txt"), ReportOf("01.01.2000", "28.01.2000"));
    EXPECT_OR_RETURN(allocated() <= 4096);  // what the report itself needs
    return std::string();
  }));
}

// Gives the file `name` the last access, or else the last change,
// `seconds` after the mark of a run.
void SetMark(const std::string& name, std::int64_t seconds = 0, bool access = true) {
  const timespec mark = {report_steps::kMadeByARun + seconds, 0};
  const timespec omit = {0, UTIME_OMIT};
  const timespec times[2] = {access ? mark : omit, access ? omit : mark};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

// A run killed between naming its complete report and putting it in place
// leaves a hidden file named after the report, and marked: the next run on
// that report removes it, but nothing a live run holds, nor anything else.
// Neither the name nor the mark alone is enough: a copy of the report a
// person made with a run's leftover's times, or a file of a run's name
// that lost its mark, stays; but a run killed as it made its file leaves
// it empty and unmarked, and that goes.
TEST(ReportFile, NextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  constexpr std::int64_t kDay = 24 * 60 * 60;
  const std::vector<std::string> kept = {
      ".other.txt.tarvelo~Ab3xY9Zq",   // another report's
      ".report.txt.tarvelo~Held00Aa",  // a live run's
      ".report.txt.tarvelo~Link01Aa",  // it has another name
      ".report.txt.tarvelo~Dir001Aa",  // a folder
      ".report.txt.tarvelo~Ab3xY9Z",   // not a staging name
      ".report.txt.tarvelo~Ab3xY9_q", "report.txt.tarvelo~Ab3xY9Zq",
      ".report.txt.Ab3xY9",           ".report.txt.backup",
      ".report.txt.edited",           ".report.txt.old001",
      ".report.txt.Keep01",           "link-01",
  };
  const std::vector<std::string> unmarked = {".report.txt.tarvelo~Unmarked", ".report.txt.tarvelo~DaysOff3"};
  const std::vector<std::string> left = {".report.txt.tarvelo~Ab3xY9Zq", ".report.txt.tarvelo~00000000",
                                         ".report.txt.tarvelo~FatDay00", ".report.txt.tarvelo~ReadSinc",
                                         ".report.txt.tarvelo~EmptyAaa"};
  for (const auto& names : {kept, unmarked, left}) {
    for (const std::string& name : names) WriteFile(name, "kept");
  }
  // Killed as it made its file, before it could mark it: empty.
  WriteFile(".report.txt.tarvelo~EmptyAaa", "");
  fs::remove(".report.txt.tarvelo~Dir001Aa");
  fs::create_directory(".report.txt.tarvelo~Dir001Aa");
  fs::remove("link-01");
  fs::create_hard_link(".report.txt.tarvelo~Link01Aa", "link-01");
  for (const auto& names : {kept, left}) {
    for (const std::string& name : names) {
      if (name != ".report.txt.tarvelo~EmptyAaa") SetMark(name);
    }
  }
  SetMark(".report.txt.tarvelo~FatDay00", kDay);  // as a FAT disk keeps it: the day, in local time
  SetMark(".report.txt.tarvelo~DaysOff3", 3 * kDay);
  // Read since it was left: only its last change carries the mark.
  SetMark(".report.txt.tarvelo~ReadSinc", 3 * kDay);
  SetMark(".report.txt.tarvelo~ReadSinc", 0, false);
  const int held = open(".report.txt.tarvelo~Held00Aa", O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);

  ASSERT_EQ(RunMessage("report"), "");
  close(held);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), unmarked.begin(), unmarked.end());
  expected.push_back("report.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  EXPECT_EQ(ReadFile("report.txt"), ReportOf("01.01.2024"));
}

// The mount type the writer goes by (a report on sshfs is rewritten in place,
// since SFTP hides part of its identity) is the one the mount table gives.
TEST(MountTypeOf, IsTheMountTablesType) {
  TempDir dir;
  const int folder = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const std::string type = MountTypeOf(folder);
  close(folder);
  std::string expected;
  int status = -1;
  if (FILE* findmnt = popen("findmnt -n -o FSTYPE --target . 2>/dev/null", "r")) {
    for (int c; (c = std::fgetc(findmnt)) != EOF && c != '\n';) expected.push_back(static_cast<char>(c));
    status = pclose(findmnt);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "no findmnt (package util-linux)";
  if (expected.empty()) {
    GTEST_SKIP() << "findmnt finds no mount for the test's folder (in a chroot whose root is no mount point)";
  }
  EXPECT_EQ(type, expected);
}

TEST(MayFollowLink, OnlyOwnLinksOrTheFolderOwnersInSharedFolders) {
  struct Case {
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  constexpr uid_t kUser = 1000, kOther = 1001, kRoot = 0;
  // clang-format off
  const Case cases[] = {
      {01777, kRoot, kOther, false},  // planted by another user in a shared folder
      {01777, kRoot, kUser, true},    // one's own link there
      {01777, kOther, kOther, true},  // the folder's owner's link
      {00777, kRoot, kOther, true},   // not sticky
      {01775, kRoot, kOther, true},   // sticky, but not world-writable
      {00755, kOther, kOther, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    struct stat folder = {};
    folder.st_mode = S_IFDIR | c.folderMode;
    folder.st_uid = c.folderOwner;
    struct stat link = {};
    link.st_mode = S_IFLNK | 0777;
    link.st_uid = c.linkOwner;
    EXPECT_EQ(MayFollowLink(link, folder, kUser), c.followed)
        << std::oct << c.folderMode << std::dec << " folder of " << c.folderOwner << ", link of "
        << c.linkOwner;
  }
}

// Two users meet in a shared sticky folder: a link planted by one is not
// followed by root, whose own link there is; and a world-writable report of
// root's is rewritten in place for the other user, who may write it but not
// rename over it.
TEST(ReportFile, SharedStickyFolderBetweenUsers) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  EXPECT_SCENARIO(testing_support::AsRootBesideNobody([] {
    fs::create_directory("shared");
    chmod("shared", 01777);
    WriteFile("secret.txt", kEarlier);
    WriteFile("mine.txt", kEarlier);
    fs::create_symlink("../secret.txt", "shared/planted.txt");
    EXPECT_OR_RETURN(lchown("shared/planted.txt", kNobody, kNobody) == 0);
    fs::create_symlink("../mine.txt", "shared/own.txt");

    EXPECT_EQ_OR_RETURN(RunMessage("shared/planted"), "File access denied");
    EXPECT_EQ_OR_RETURN(ReadFile("secret.txt"), kEarlier);
    EXPECT_OR_RETURN(fs::is_symlink("shared/planted.txt"));
    EXPECT_EQ_OR_RETURN(RunMessage("shared/own"), "");
    EXPECT_EQ_OR_RETURN(ReadFile("mine.txt"), ReportOf("01.01.2024"));

    WriteFile("shared/open.txt", kEarlier);
    chmod("shared/open.txt", 0666);
    const auto asNobody = [] {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return std::string("cannot drop privileges");
      return RunMessage("shared/open");
    };
    EXPECT_EQ_OR_RETURN(InChildProcess(asNobody), "");
    EXPECT_EQ_OR_RETURN(ReadFile("shared/open.txt"), ReportOf("01.01.2024"));
    struct stat info = {};
    EXPECT_OR_RETURN(stat("shared/open.txt", &info) == 0);
    EXPECT_EQ_OR_RETURN(info.st_uid, 0u);
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("shared"),
                        (std::vector<std::string>{"open.txt", "own.txt", "planted.txt"}));
    return std::string();
  }));
}

}  // namespace
}  // namespace writer
