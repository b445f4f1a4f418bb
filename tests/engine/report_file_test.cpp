#include "chart/report_file.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "chart/errors.hpp"
#include "chart/run.hpp"
#include "support.hpp"

namespace chart {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RecordingSurface;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kEarlier = "an earlier report\r\n";

// The message of the error a run throws, or "" when it succeeds.
std::string RunMessage(const std::string& file, const char* start = "01.01.2024",
                       const char* end = "28.01.2024") {
  ChartState state;
  FillFixedFields(state);
  RecordingSurface surface;
  try {
    RunChart(state, "01.01.1980", start, end, file, "", surface);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Runs `body` in a child process and returns what it returned.
std::string InChildProcess(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::string result = body();
    [[maybe_unused]] auto written = ::write(pipeFds[1], result.data(), result.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? result : "the child died";
}

// Runs `scenario` in the directory "work", as an unprivileged user when the
// tests run as root, so that permissions bind; it returns "" or what went wrong.
std::string AsUnprivilegedUser(const TempDir& dir, const std::function<std::string()>& scenario) {
  fs::create_directory("work");
  if (geteuid() == 0) {
    chmod(dir.path().c_str(), 0755);
    if (chown("work", 65534, 65534) != 0) return "chown failed";
  }
  return InChildProcess([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot drop privileges");
    if (chdir("work") != 0) return std::string("no work directory");
    return scenario();
  });
}

#define EXPECT_OR_RETURN(condition) \
  if (!(condition)) return std::string("failed: " #condition)

TEST(ReportFile, CreateErrorsNameTheCondition) {
  TempDir dir;
  fs::create_directory("report.txt");
  WriteFile("plain", "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing/report", "Invalid filename"},   // a directory that does not exist
      {"plain/report", "Invalid filename"},     // a file where a directory should be
      {"report", "File access denied"},         // a directory named like the report
      {std::string(256, 'a'), "Invalid filename"},  // 260 characters with ".txt"
      {"dir/" + std::string(300, 'b'), "Invalid filename"},
  };
  for (const auto& [name, message] : cases) EXPECT_EQ(RunMessage(name), message) << name;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"plain", "report.txt"}));
  EXPECT_TRUE(fs::is_empty("report.txt"));
  EXPECT_EQ(RunMessage("next"), "");  // nothing of the failures lingers
}

TEST(ReportFile, PipeWithoutReaderFailsAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  EXPECT_EQ(RunMessage("pipe"), "I/O error 6");  // ENXIO: no process reads it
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
  fs::create_directories(fs::u8path(nested));
  EXPECT_EQ(RunMessage(nested + std::string(53, 'c')), "");
  EXPECT_TRUE(fs::exists(fs::u8path(nested + std::string(53, 'c') + ".txt")));
  EXPECT_EQ(RunMessage(nested + std::string(54, 'c')), "Invalid filename");
  EXPECT_FALSE(fs::exists(fs::u8path(nested + std::string(54, 'c') + ".txt")));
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
  ASSERT_EQ(RunMessage("link"), "");
  ASSERT_EQ(RunMessage("dangling"), "");
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_TRUE(fs::is_symlink("dangling.txt"));
  EXPECT_EQ(ReadFile("elsewhere/real.txt").substr(0, 2), "\r\n");
  EXPECT_EQ(ReadFile("elsewhere/real.txt"), ReadFile("elsewhere/dangling.txt"));
  EXPECT_EQ(testing_support::NamesIn("elsewhere"), (std::vector<std::string>{"dangling.txt", "real.txt"}));
}

TEST(ReportFile, ReadOnlyPlacesAreRefusedOrRewrittenInPlace) {
  TempDir dir;
  EXPECT_EQ(AsUnprivilegedUser(dir, [] {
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
              EXPECT_OR_RETURN(report.size() == 308 + 28 * 72 + 2);  // header, days, last line
              EXPECT_OR_RETURN(report.find('x') == std::string::npos);
              EXPECT_OR_RETURN(report.ends_with("\r\n\r\n"));
              chmod("ro", 0755);
              return std::string();
            }),
            "");
}

// A run that fails while writing leaves no trace and the earlier report as it was.
void ExpectFailedRunLeavesEarlierReport(const std::string& message,
                                        const std::function<std::string()>& failingRun) {
  WriteFile("report.txt", kEarlier);
  EXPECT_EQ(failingRun(), message);
  EXPECT_EQ(ReadFile("report.txt"), kEarlier);
  EXPECT_EQ(testing_support::NamesIn("."), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(RunMessage("report"), "");
  EXPECT_NE(ReadFile("report.txt"), kEarlier);
}

TEST(ReportFile, FileSizeLimitFailsWithEfbig) {
  TempDir dir;
  ExpectFailedRunLeavesEarlierReport("I/O error 27", [] {
    return InChildProcess([] {
      // As the program does: a write past the limit must fail, not kill.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      return RunMessage("report", "01.01.2000", "31.12.2099");
    });
  });
}

TEST(ReportFile, FullDiskFailsWithEnospc) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  fs::create_directory("disk");
  if (mount("tarvelo-test", "disk", "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  fs::current_path("disk");
  ExpectFailedRunLeavesEarlierReport(
      "I/O error 28", [] { return RunMessage("report", "01.01.0001", "31.12.9999"); });
  fs::current_path(dir.path());
  EXPECT_EQ(umount("disk"), 0);
}

}  // namespace
}  // namespace chart
