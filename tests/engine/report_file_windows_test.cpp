// The report writer on Windows: errors as Windows reports them, and the
// earlier report kept whole until the new one takes its place.

#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "report_runs.hpp"
#include "support.hpp"
#include "writer/io_error.hpp"
#include "writer/report_file.hpp"

namespace writer {
namespace {

namespace fs = std::filesystem;
using testing_support::kEarlier;
using testing_support::ReadFile;
using testing_support::ReportOf;
using testing_support::RunMessage;
using testing_support::TempDir;
using testing_support::WriteFile;

DWORD AttributesOf(const char* path) { return GetFileAttributesA(path); }

// FILETIME counts 100 ns from 1601.
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t SecondsSince1970(FILETIME time) {
  const std::uint64_t units = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(units) / kUnitsPerSecond - kSecondsFrom1601To1970;
}

// Points this program's import of `function` at `replacement`, as long as the
// object lives, so that a native call can be made to fail as Windows may.
class ImportPatch {
 public:
  ImportPatch(const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
      auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
      auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
      for (; name->u1.AddressOfData != 0; ++name, ++address) {
        if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
        const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
          slot_ = &address->u1.Function;
          original_ = Swap(reinterpret_cast<ULONG_PTR>(replacement));
          return;
        }
      }
    }
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  ~ImportPatch() {
    if (slot_ != nullptr) Swap(original_);
  }

  bool Applied() const { return slot_ != nullptr; }
  /// What the import pointed at before.
  template <typename Function>
  Function* Original() const {
    return reinterpret_cast<Function*>(original_);
  }

 private:
  ULONG_PTR Swap(ULONG_PTR value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    const ULONG_PTR previous = std::exchange(*slot_, value);
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    return previous;
  }

  ULONG_PTR* slot_ = nullptr;
  ULONG_PTR original_ = 0;
};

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

// A viewer that shares deletion but not writing keeps no report from being
// written: the earlier report is opened only for reading, and for writing
// only where it is rewritten in place, which such a viewer refuses before
// anything is written. (A rename by name, as Wine's, cannot replace a file
// open anywhere: this viewer lets go before the new report takes its place.)
TEST(WindowsReportFile, AViewerSharingDeletionRefusesOnlyARewriteInPlace) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  const auto view = [] {
    return CreateFileA("report.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE viewer = view();
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  {
    ReportFile report("report.txt", 5);
    report.Put("fresh");
    CloseHandle(viewer);
    report.Commit();
  }
  EXPECT_EQ(ReadFile("report.txt"), "fresh");
  // With a second name the report is rewritten in place.
  ASSERT_NE(CreateHardLinkA("other.txt", "report.txt", nullptr), 0);
  viewer = view();
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  EXPECT_THROW_MSG(ReportFile("report.txt", 5), IoError, "I/O error 32");
  CloseHandle(viewer);
  EXPECT_EQ(ReadFile("report.txt"), "fresh");
}

// A report whose access list lets this user read it but not write it is
// refused before anything is written, though the earlier report is opened
// for reading only and a replace could delete it.
TEST(WindowsReportFile, AReportThisUserMayNotWriteIsRefused) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  // Everyone may read it, and delete it; nobody may write it.
  EXPLICIT_ACCESSW access{};
  BuildExplicitAccessWithNameW(&access, const_cast<wchar_t*>(L"EVERYONE"), GENERIC_READ | DELETE, SET_ACCESS,
                               NO_INHERITANCE);
  PACL list = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &list), DWORD{ERROR_SUCCESS});
  const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(L"report.txt"), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, list, nullptr);
  LocalFree(list);
  ASSERT_EQ(set, DWORD{ERROR_SUCCESS});
  if (const HANDLE writer = CreateFileA("report.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    GTEST_SKIP() << "this user may write the file whatever its access list says (as under Wine)";
  }
  EXPECT_EQ(RunMessage("report"), "File access denied");
  EXPECT_EQ(ReadFile("report.txt"), kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

// The report keeps the letter case its folder has for it, whatever the
// case typed: the new report takes the name as the folder spells it.
TEST(WindowsReportFile, TheReportKeepsItsNamesLetterCase) {
  TempDir dir;
  WriteFile("Case.txt", kEarlier);
  ASSERT_EQ(RunMessage("CASE"), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Case.txt"});
  EXPECT_EQ(ReadFile("Case.txt"), ReportOf("01.01.2024"));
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

// A device's name (CON, NUL, COM1 and the others, ".txt" or not, in any
// folder) names no report: refused as any device under a report's name is.
TEST(WindowsReportFile, DeviceNamesAreRefused) {
  TempDir dir;
  fs::create_directory("sub");
  for (const std::string typed : {"con", "NUL", "com1", "Aux", "prn", "lpt1", "sub\\nul"}) {
    EXPECT_EQ(RunMessage(typed), "File access denied") << typed;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty("sub"));
}

// The rename by handle, with POSIX semantics, answers as Wine's and older
// Windows' do (or as Windows 10 does, through a plain rename by handle),
// so that the tests take the same way everywhere.
bool gRenameByHandle = false;
int gRenamesByHandle = 0;
decltype(&SetFileInformationByHandle) gSetFileInformationByHandle = nullptr;

BOOL WINAPI ChosenSetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                             DWORD size) {
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (kind != kFileRenameInfoEx) return gSetFileInformationByHandle(file, kind, information, size);
  if (!gRenameByHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++gRenamesByHandle;
  auto* rename = static_cast<FILE_RENAME_INFO*>(information);
  const DWORD flags = rename->Flags;
  rename->Flags = 0;
  rename->ReplaceIfExists = (flags & 1) != 0 ? TRUE : FALSE;
  return gSetFileInformationByHandle(file, FileRenameInfo, information, size);
}

// How the rename that replaces the earlier report fails: it happens whole
// or not at all, so the name holds a report however it goes.
struct RenameFailure {
  const char* name;
  DWORD error;
  int failures;         // how many renames fail before they work again
  bool held;            // whether another program holds the earlier report meanwhile
  bool removed;         // whether another program removes the earlier report meanwhile
  const char* message;  // "" where the run succeeds all the same
};

const RenameFailure* gRenameFailure = nullptr;
int gRenameFailuresLeft = 0;
decltype(&MoveFileExW) gReplacingMoveFileExW = nullptr;

BOOL WINAPI FailingMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if ((flags & MOVEFILE_REPLACE_EXISTING) != 0 && gRenameFailuresLeft-- > 0) {
    if (gRenameFailure->removed) DeleteFileW(to);
    SetLastError(gRenameFailure->error);
    return FALSE;
  }
  return gReplacingMoveFileExW(from, to, flags);
}

TEST(WindowsReportFile, RenameFailuresLoseNoReport) {
  const RenameFailure cases[] = {
      // A scanner holding the new report for a moment.
      {"HeldForAMoment", ERROR_SHARING_VIOLATION, 2, false, false, ""},
      {"HeldToTheEnd", ERROR_SHARING_VIOLATION, 100, false, false, "I/O error 32"},
      // A rename cannot replace a file open elsewhere: "access denied", and
      // waited for as a file held; without a holder it is a refusal.
      {"EarlierHeldToTheEnd", ERROR_ACCESS_DENIED, 100, true, false, "I/O error 32"},
      {"Refused", ERROR_ACCESS_DENIED, 100, false, false, "File access denied"},
      // Removed meanwhile: the new report takes the free name.
      {"EarlierRemovedMeanwhile", ERROR_FILE_NOT_FOUND, 1, false, true, ""},
  };
  ImportPatch byHandle("SetFileInformationByHandle",
                       reinterpret_cast<void*>(&ChosenSetFileInformationByHandle));
  ImportPatch patch("MoveFileExW", reinterpret_cast<void*>(&FailingMoveFileExW));
  ASSERT_TRUE(byHandle.Applied() && patch.Applied());
  gSetFileInformationByHandle =
      byHandle.Original<BOOL WINAPI(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>();
  gReplacingMoveFileExW = patch.Original<BOOL WINAPI(LPCWSTR, LPCWSTR, DWORD)>();
  for (const RenameFailure& c : cases) {
    TempDir dir;
    WriteFile("report.txt", kEarlier);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.held) {
      holder = CreateFileA("report.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    gRenameFailure = &c;
    gRenameFailuresLeft = c.failures;
    EXPECT_EQ(RunMessage("report"), c.message) << c.name;
    gRenameFailuresLeft = 0;
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(ReadFile("report.txt"), std::string_view(c.message).empty() ? ReportOf("01.01.2024") : kEarlier)
        << c.name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"}) << c.name;
  }
}

// Where Windows renames with POSIX semantics, through the new report's own
// handle, the report is replaced that way, and no scanner could hold the
// new report meanwhile.
TEST(WindowsReportFile, RenamedThroughItsHandleWhereWindowsCan) {
  ImportPatch byHandle("SetFileInformationByHandle",
                       reinterpret_cast<void*>(&ChosenSetFileInformationByHandle));
  ASSERT_TRUE(byHandle.Applied());
  gSetFileInformationByHandle =
      byHandle.Original<BOOL WINAPI(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>();
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  gRenameByHandle = true;
  gRenamesByHandle = 0;
  const std::string message = RunMessage("report");
  gRenameByHandle = false;
  EXPECT_EQ(message, "");
  EXPECT_EQ(gRenamesByHandle, 1);
  EXPECT_EQ(ReadFile("report.txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

int gMovesHeld = 0;
decltype(&MoveFileExW) gMoveFileExW = nullptr;

BOOL WINAPI HeldMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (gMovesHeld-- > 0) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return gMoveFileExW(from, to, flags);
}

// A first report that a scanner holds as it is to take its name waits for
// the scanner to let go, a moment at most.
TEST(WindowsReportFile, FirstReportWaitsForAScanner) {
  ImportPatch patch("MoveFileExW", reinterpret_cast<void*>(&HeldMoveFileExW));
  ASSERT_TRUE(patch.Applied());
  gMoveFileExW = patch.Original<BOOL WINAPI(LPCWSTR, LPCWSTR, DWORD)>();
  for (const auto& [held, message] : {std::pair{3, ""}, std::pair{100, "I/O error 32"}}) {
    TempDir dir;
    gMovesHeld = held;
    EXPECT_EQ(RunMessage("report"), message) << held << " times held";
    gMovesHeld = 0;
    // Where it never let go, the complete report stays hidden: with no
    // report under the name it may be all there is.
    const std::vector<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0] == "report.txt", std::string_view(message).empty()) << names[0];
    EXPECT_EQ(ReadFile(names[0]), ReportOf("01.01.2024"));
    // Marked as a run's: the next run on a report of that name removes it,
    // and the report that takes the name has the run's own times.
    WriteFile("report.txt", kEarlier);
    EXPECT_EQ(RunMessage("report"), "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
    WIN32_FILE_ATTRIBUTE_DATA report{};
    ASSERT_NE(GetFileAttributesExA("report.txt", GetFileExInfoStandard, &report), 0);
    EXPECT_FALSE(report_steps::CarriesTheMarkOfARun(SecondsSince1970(report.ftLastAccessTime)));
    EXPECT_FALSE(report_steps::CarriesTheMarkOfARun(SecondsSince1970(report.ftLastWriteTime)));
  }
}

decltype(&SetFileAttributesW) gSetFileAttributesW = nullptr;

// Fails for every file but the hidden ones beside the report.
BOOL WINAPI FailingForTheReport(LPCWSTR path, DWORD attributes) {
  const std::wstring_view name(path);
  if (name.find(L"\\.report.txt.") == std::wstring_view::npos) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return gSetFileAttributesW(path, attributes);
}

// Once the report is in place, a failing attribute change fails nothing:
// the report is complete, on disk and visible already.
TEST(WindowsReportFile, AttributesFailingOnceInPlaceFailNothing) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  ImportPatch patch("SetFileAttributesW", reinterpret_cast<void*>(&FailingForTheReport));
  ASSERT_TRUE(patch.Applied());
  gSetFileAttributesW = patch.Original<BOOL WINAPI(LPCWSTR, DWORD)>();
  EXPECT_EQ(RunMessage("report"), "");
  EXPECT_EQ(ReadFile("report.txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(AttributesOf("report.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"report.txt"});
}

// Opens each file of the working folder for a moment as it appears, is
// renamed or changes, as virus scanners and indexers do: for reading,
// sharing reading and writing but not deletion.
class Scanner {
 public:
  Scanner() : thread_([this] { Scan(); }) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    stop_ = true;
    thread_.join();
  }

 private:
  static constexpr DWORD kHoldMilliseconds = 20;

  void Scan() {
    std::set<std::wstring> seen;  // each name with its size and time of writing
    while (!stop_) {
      WIN32_FIND_DATAW found{};
      const HANDLE search = FindFirstFileW(L"*", &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::wstring version = std::wstring(found.cFileName) + L'|' +
                                     std::to_wstring(found.nFileSizeLow) + L'|' +
                                     std::to_wstring(found.ftLastWriteTime.dwLowDateTime);
        if (!seen.insert(version).second) continue;
        const HANDLE file = CreateFileW(found.cFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        Sleep(kHoldMilliseconds);
        CloseHandle(file);
      } while (FindNextFileW(search, &found) != 0);
      FindClose(search);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Under such a scanner every run ends with a report under its name: the new
// one where the run says it succeeded, else the earlier one whole.
TEST(WindowsReportFile, ScannerLosesNoReport) {
  TempDir dir;
  const Scanner scanner;
  int succeeded = 0;
  for (int run = 0; run < 10; ++run) {
    const char* const start = run % 2 == 0 ? "01.01.2024" : "02.01.2024";
    const std::string earlier = ReadFile("report.txt");
    const std::string message = RunMessage("report", start);
    const std::string now = ReadFile("report.txt");
    if (message.empty()) {
      ++succeeded;
      EXPECT_EQ(now, ReportOf(start)) << "run " << run;
    } else {
      EXPECT_EQ(now, earlier) << "run " << run << ": " << message;
    }
  }
  // The writer waits for the scanner to let go: all but a run or two at
  // most take their name even on a busy machine.
  EXPECT_GE(succeeded, 8);
}

// Gives the file `name` the last access and change of a run's leftover.
void SetMark(const char* name) {
  const auto units =
      static_cast<std::uint64_t>((report_steps::kMadeByARun + kSecondsFrom1601To1970) * kUnitsPerSecond);
  const FILETIME mark{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
  const HANDLE file = CreateFileA(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  EXPECT_NE(SetFileTime(file, nullptr, &mark, &mark), 0) << name;
  CloseHandle(file);
}

// A run killed between making its complete report visible and putting it in
// place leaves it hidden beside the report, and marked: the next run on
// that report removes it, whatever the letter case its name was typed in
// then (Windows' names are the same in any case), but not one a live run
// holds, nor one without the mark (unless it is empty: killed as it was
// made), nor a copy a person named.
TEST(WindowsReportFile, NextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  const std::vector<const char*> left = {".report.txt.tarvelo~Ab3xY9Zq", ".REPORT.TXT.TARVELO~cD4zW1Aa",
                                         ".report.txt.tarvelo~EmptyAaa"};
  const std::vector<const char*> kept = {".report.txt.tarvelo~Held00Aa", ".other.txt.tarvelo~Ab3xY9Zq",
                                         ".report.txt.tarvelo~Unmarked", ".report.txt.Keep01"};
  for (const auto& names : {left, kept}) {
    for (const char* name : names) {
      const bool empty = std::string_view(name) == ".report.txt.tarvelo~EmptyAaa";
      WriteFile(name, empty ? "" : "left");
      SetFileAttributesA(name, FILE_ATTRIBUTE_HIDDEN);
      if (std::string_view(name) != ".report.txt.tarvelo~Unmarked" && !empty) SetMark(name);
    }
  }
  const HANDLE held = CreateFileA(".report.txt.tarvelo~Held00Aa", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(RunMessage("report"), "");
  CloseHandle(held);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".other.txt.tarvelo~Ab3xY9Zq", ".report.txt.Keep01",
                                                   ".report.txt.tarvelo~Held00Aa",
                                                   ".report.txt.tarvelo~Unmarked", "report.txt"}));
}

// A report with a second name is rewritten in place: every name sees the
// new report.
TEST(WindowsReportFile, OtherNamesSeeTheNewReport) {
  TempDir dir;
  WriteFile("report.txt", kEarlier);
  ASSERT_NE(CreateHardLinkA("other.txt", "report.txt", nullptr), 0);
  ASSERT_EQ(RunMessage("report"), "");
  EXPECT_EQ(ReadFile("report.txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(ReadFile("other.txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"other.txt", "report.txt"}));
}

// So is the file a symbolic link leads to, and the link stays one.
TEST(WindowsReportFile, LinkedReportIsRewrittenWhereItIs) {
  TempDir dir;
  WriteFile("target.txt", kEarlier);
  // Wine 8 and 10 say they made the link and make nothing.
  if (CreateSymbolicLinkA("link.txt", "target.txt", 0) == 0) {
    GTEST_SKIP() << "CreateSymbolicLinkA failed with " << GetLastError() << " (no symbolic links here)";
  }
  if (AttributesOf("link.txt") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "CreateSymbolicLinkA said it made the link, and made nothing (as Wine 8 and 10 do)";
  }
  ASSERT_EQ(RunMessage("link"), "");
  EXPECT_EQ(ReadFile("target.txt"), ReportOf("01.01.2024"));
  EXPECT_NE(AttributesOf("link.txt") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.txt", "target.txt"}));
}

// The file index of `path`'s file: another file once a report is replaced,
// the same one where it was rewritten in place.
std::uint64_t FileIndexOf(const char* path) {
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information) != 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return known ? (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow : 0;
}

// A folder reached through a link holds the report itself: the user's
// Documents (a link to a folder of the user's own under Wine; a redirected
// folder, a junction, a substituted or mapped drive on Windows alike). The
// report is replaced there as anywhere, not rewritten in place.
TEST(WindowsReportFile, ReportInALinkedFolderIsReplaced) {
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr) GTEST_SKIP() << "no USERPROFILE";
  const std::string folder = std::string(profile) + "\\Documents";
  if ((AttributesOf(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) GTEST_SKIP() << "no " << folder;
  const std::string name = folder + "\\tarvelo-test-" + std::to_string(GetCurrentProcessId());
  const std::string path = name + ".txt";
  WriteFile(path, kEarlier);
  const std::uint64_t earlier = FileIndexOf(path.c_str());
  const std::string message = RunMessage(name);
  const std::string bytes = ReadFile(path);
  const std::uint64_t now = FileIndexOf(path.c_str());
  DeleteFileA(path.c_str());
  ASSERT_EQ(message, "");
  EXPECT_EQ(bytes, ReportOf("01.01.2024"));
  EXPECT_NE(now, earlier);
}

// MAX_PATH bounds the report's full path, not only what was typed; the
// staging file beside it may be longer.
TEST(WindowsReportFile, FullPathIsBoundedByMaxPath) {
  TempDir dir;
  const std::size_t folder = fs::current_path().wstring().size() + 1;  // with its separator
  ASSERT_LT(folder, 259u - 255u + 200u);
  const std::size_t longest = 259 - folder - 4;  // ".txt" is added
  EXPECT_EQ(RunMessage(std::string(longest + 1, 'n')), "Invalid filename");
  WriteFile(std::string(longest, 'n') + ".txt", kEarlier);
  EXPECT_EQ(RunMessage(std::string(longest, 'n')), "");
  EXPECT_EQ(ReadFile(std::string(longest, 'n') + ".txt"), ReportOf("01.01.2024"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string(longest, 'n') + ".txt"});
}

// A report name as long as a folder takes (255 characters with ".txt") gets
// a staging name that fits too: in a drive's root, where its full path stays
// within MAX_PATH. The drive is the test's own (tools/wine-run maps one).
TEST(WindowsReportFile, LongestNameHasAStagingNameThatFits) {
  const char* drive = std::getenv("TARVELO_TEST_DRIVE");
  if (drive == nullptr) GTEST_SKIP() << "needs a drive of its own, named in TARVELO_TEST_DRIVE (\"T:\")";
  const fs::path root = fs::path(std::string(drive) + "\\");
  const std::string name = std::string(251, 'l');
  const fs::path report = root / (name + ".txt");
  WriteFile(report, kEarlier);
  // An empty drive's root cannot be listed: it has not even "." and "..".
  ASSERT_EQ(testing_support::NamesIn(root), std::vector<std::string>{name + ".txt"})
      << "the test's drive must start empty";
  EXPECT_EQ(RunMessage((root / name).string()), "");
  EXPECT_EQ(ReadFile(report), ReportOf("01.01.2024"));
  EXPECT_EQ(testing_support::NamesIn(root), std::vector<std::string>{name + ".txt"});
}

// A Windows program may write onto a disk that counts a name's UTF-8 bytes
// (a Linux one, under Wine or shared over the network): a report name that
// fits there, of characters beyond U+FFFF taking four bytes each and two
// UTF-16 units, gets a staging name that fits there too.
TEST(WindowsReportFile, StagingNameFitsADiskThatCountsBytes) {
  TempDir dir;
  std::string name;
  for (int i = 0; i < 62; ++i) name += "\U0001F600";  // 248 bytes; with ".txt", 252
  const fs::path report = testing_support::Utf8Path(name + ".txt");
  WriteFile(report, kEarlier);
  EXPECT_EQ(RunMessage(name), "");
  EXPECT_EQ(ReadFile(report), ReportOf("01.01.2024"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{name + ".txt"});
}

TEST(WindowsReportFile, UnicodeNames) {
  TempDir dir;
  ASSERT_EQ(RunMessage("отчёт Ёлкиной"), "");
  const fs::path report(u8"отчётЁлкиной.txt");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(ReadFile(report), ReportOf("01.01.2024"));
}

}  // namespace
}  // namespace writer
