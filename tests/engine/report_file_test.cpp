/*
 * Runs whole charts into report files on a POSIX system and checks the error text, the bytes and
 * mode of the report, and the names left in the folder. RunMessage turns a run into a string,
 * empty on success, so that a failure can be compared like a value. A test makes its TempDir
 * first, because the relative paths after it resolve inside that folder. Checks that need another
 * user or a child process are lambdas that return a string too, which carries the failure back to
 * the test.
 */
#include "chart/report_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "chart/errors.hpp"
#include "chart/run.hpp"
#include "isolation.hpp"
#include "support.hpp"

namespace chart {
namespace {

namespace fs = std::filesystem;
using testing_support::AsUnprivilegedUser;
using testing_support::InChildProcess;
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
    // The run adds ".txt" itself, so callers pass "report" to get report.txt.
    RunChart(state, "01.01.1980", start, end, file, "", surface);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// The mask drops the file type: a regular file's 0100640 comes back as 0640. stat follows links,
// so a link reports its target's mode.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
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
  // Compared before the run on "next", which adds a file of its own; a staging file left by a
  // failed run would show up here.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"plain", "report.txt"}));
  EXPECT_TRUE(fs::is_empty("report.txt"));
  EXPECT_EQ(RunMessage("next"), "");  // nothing of the failures lingers
}

TEST(ReportFile, PipeWithoutReaderFailsAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  // A blocking open for writing would wait for a reader and hang the test.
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
  // 100 + 1 + 100 + 1 = 202 characters; 53 more and ".txt" make 259, though they take 459 bytes.
  // Two folders are used because one name of 200 letters would take 400 bytes, more than the usual
  // limit of 255.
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

  // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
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
  // A report starts with an empty line and kEarlier does not, so this tells the two apart.
  EXPECT_EQ(ReadFile("elsewhere/real.txt").substr(0, 2), "\r\n");
  EXPECT_EQ(ReadFile("elsewhere/real.txt"), ReadFile("elsewhere/dangling.txt"));
  EXPECT_EQ(testing_support::NamesIn("elsewhere"), (std::vector<std::string>{"dangling.txt", "real.txt"}));
}

TEST(ReportFile, ReadOnlyPlacesAreRefusedOrRewrittenInPlace) {
  TempDir dir;
  // Runs as an unprivileged user, since root may write whatever the permission bits say.
  const auto scenario = [] {
    // A directory that takes no new file, with one writable and one read-only report.
    fs::create_directory("ro");
    // Much longer than the new report of 308 + 2016 + 2 = 2326 bytes, so a rewrite in place that
    // forgot to truncate would leave some x behind.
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
  };
  EXPECT_EQ(AsUnprivilegedUser(dir, scenario), "");
}

// A run that fails while writing leaves no trace and the earlier report as it was.
std::string FailedRunLeavesEarlierReport(const std::string& message,
                                         const std::function<std::string()>& failingRun) {
  WriteFile("report.txt", kEarlier);
  EXPECT_EQ_OR_RETURN(failingRun(), message);
  EXPECT_EQ_OR_RETURN(ReadFile("report.txt"), kEarlier);
  // Lists the whole working folder, so the caller must start with an empty one.
  EXPECT_EQ_OR_RETURN(testing_support::NamesIn("."), std::vector<std::string>{"report.txt"});
  EXPECT_EQ_OR_RETURN(RunMessage("report"), "");
  EXPECT_OR_RETURN(ReadFile("report.txt") != kEarlier);
  return "";
}

TEST(ReportFile, FileSizeLimitFailsWithEfbig) {
  TempDir dir;
  const auto limitedRun = [] {
    // The limit dies with the child, so the later run that must succeed is not bound by it.
    return InChildProcess([] {
      // As the program does: a write past the limit must fail, not kill.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      // 36525 days at 72 bytes each come to about 2.6 million bytes, far past the limit of 65536.
      return RunMessage("report", "01.01.2000", "31.12.2099");
    });
  };
  EXPECT_EQ(FailedRunLeavesEarlierReport("I/O error 27", limitedRun), "");
}

TEST(ReportFile, FullDiskFailsWithEnospc) {
  TempDir dir;
  fs::create_directory("disk");
  EXPECT_SCENARIO(InChildProcess([] {
    if (const std::string refused = testing_support::MountScratchDisk("disk", "256k"); !refused.empty()) {
      return refused;
    }
    // The small disk becomes the working folder, so the report and its staging file both land on
    // it. The short run at the end fits only if the failed one gave its space back.
    fs::current_path("disk");
    return FailedRunLeavesEarlierReport("I/O error 28",
                                        [] { return RunMessage("report", "01.01.0001", "31.12.9999"); });
  }));
}

}  // namespace
}  // namespace chart
