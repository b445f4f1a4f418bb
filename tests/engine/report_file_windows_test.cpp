// The report writer on Windows: errors as Windows reports them, and the
// earlier report kept whole until the new one takes its place.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "chart/errors.hpp"
#include "chart/report_file.hpp"
#include "report_runs.hpp"
#include "support.hpp"

namespace chart {
namespace {

namespace fs = std::filesystem;
using testing_support::kEarlier;
using testing_support::ReadFile;
using testing_support::ReportOf;
using testing_support::RunMessage;
using testing_support::TempDir;
using testing_support::WriteFile;

DWORD AttributesOf(const char* path) { return GetFileAttributesA(path); }

TEST(WindowsReportFile, ErrorsAreWindowsCodes) {
  TempDir dir;
  fs::create_directory("folder.txt");
  WriteFile("locked.txt", kEarlier);
  ASSERT_NE(SetFileAttributesA("locked.txt", FILE_ATTRIBUTE_READONLY), 0);
  const struct {
    std::string typed;
    const char* message;
  } cases[] = {
      {"missing/report", "Invalid filename"},       // 3
      {"what?", "I/O error 123"},                   // a name Windows does not take
      {"locked", "File access denied"},             // 5: a read-only report
      {"folder", "File access denied"},             // a folder under the report's name
      {std::string(256, 'a'), "Invalid filename"},  // 260 characters with ".txt"
  };
  for (const auto& c : cases) EXPECT_EQ(RunMessage(c.typed), c.message) << c.typed;
  EXPECT_EQ(ReadFile("locked.txt"), kEarlier);
  SetFileAttributesA("locked.txt", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.txt", "locked.txt"}));
}

TEST(WindowsReportFile, ReplacesOnlyWhenCompleteAndKeepsAttributes) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  ASSERT_NE(SetFileAttributesA("report.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
  {
    ReportFile abandoned("report.txt", 3);
    abandoned.Put("abc");
  }
  EXPECT_EQ(ReadFile("report.txt"), kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});

  ASSERT_EQ(RunMessage("report"), "");
  EXPECT_EQ(ReadFile("report.txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(AttributesOf("report.txt") & FILE_ATTRIBUTE_HIDDEN, DWORD{FILE_ATTRIBUTE_HIDDEN});
  ASSERT_EQ(RunMessage("new"), "");
  EXPECT_EQ(AttributesOf("new.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"new.txt", "report.txt"}));
}

// While a report is written others may read it, but a second writer is
// refused: a sharing violation.
TEST(WindowsReportFile, OthersMayReadButNotWrite) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  ReportFile first("report.txt", 5);
  EXPECT_EQ(ReadFile("report.txt"), kEarlier);
  EXPECT_THROW_MSG(ReportFile("report.txt", 3), IoError, "I/O error 32");
  first.Put("first");
  first.Commit();
  EXPECT_EQ(ReadFile("report.txt"), "first");
}

// Backup tools go by the archive bit: every new report has it, also one
// that replaces a report whose bit a backup had cleared. (Wine shows every
// file with the bit, so there only Windows can tell.)
TEST(WindowsReportFile, NewReportsAreMarkedForBackup) {
  TempDir dir;
  WriteFile("backed-up.txt", kEarlier);
  ASSERT_NE(SetFileAttributesA("backed-up.txt", FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_EQ(RunMessage("backed-up"), "");
  EXPECT_EQ(AttributesOf("backed-up.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
  ASSERT_EQ(RunMessage("new"), "");
  EXPECT_EQ(AttributesOf("new.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
}

// A reader that lets others write but not delete would make the new report's
// taking the earlier one's place fail: it is met before anything is drawn.
TEST(WindowsReportFile, ReaderThatBlocksTheReplaceIsMetAtTheStart) {
  TempDir dir;
  WriteFile("read.txt", kEarlier);
  const HANDLE reader = CreateFileA("read.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::vector<std::string> drawn;
  EXPECT_EQ(RunMessage("read", "01.01.2024", "28.01.2024", &drawn), "I/O error 32");
  EXPECT_EQ(drawn, std::vector<std::string>{});
  CloseHandle(reader);
  EXPECT_EQ(ReadFile("read.txt"), kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"read.txt"});
}

// A colon after the drive names a stream of another file on NTFS: refused,
// as Windows refuses a name it cannot take.
TEST(WindowsReportFile, ColonAfterTheDriveIsRefused) {
  TempDir dir;
  WriteFile("ab", kEarlier);
  const std::string folder = fs::current_path().string();
  for (const std::string& typed : {std::string("ab:cd"), folder + "\\ab:cd"}) {
    EXPECT_EQ(RunMessage(typed), "I/O error 123") << typed;
  }
  EXPECT_EQ(ReadFile("ab"), kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ab"});
  ASSERT_EQ(RunMessage(folder + "\\drive"), "");  // the drive's own colon
}

TEST(WindowsReportFile, UnicodeNames) {
  TempDir dir;
  ASSERT_EQ(RunMessage("отчёт Ёлкиной"), "");
  const fs::path report(u8"отчётЁлкиной.txt");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(ReadFile(report), ReportOf("01.01.2024"));
}

}  // namespace
}  // namespace chart
