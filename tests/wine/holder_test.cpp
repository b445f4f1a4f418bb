// Runs of the report writer, each in a process of its own, beside a program
// that opens each of the writer's hidden files for a moment as it appears
// (as scanners and indexers do, sharing only reading, or nothing) and a
// watcher that looks for the report's name every half millisecond: whether a run
// succeeds, fails or is killed at any moment, a whole report is under the
// name at every moment.
//   holder_tests            the tests
//   holder_tests --write N  one run, writing report N (the tests' child)

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../engine/support.hpp"
#include "writer/io_error.hpp"
#include "writer/report_file.hpp"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kReport = "report.txt";
constexpr std::size_t kLineLength = 12;                    // "run 000042\r\n"
constexpr std::size_t kReportSize = 20'000 * kLineLength;  // bytes
constexpr int kHolders = 6;
// How a child run ends where it is not killed.
constexpr int kWritten = 0;
constexpr int kRefusedAsHeld = 3;
constexpr int kFailedOtherwise = 2;
constexpr DWORD kChildDeadline = 60'000;  // ms

// The report run `run` writes: its number on every line.
std::string ReportOf(int run) {
  char line[kLineLength + 1];
  std::snprintf(line, sizeof line, "run %06d\r\n", run);
  std::string report;
  report.reserve(kReportSize);
  while (report.size() < kReportSize) report += line;
  return report;
}

// The run whose whole report `bytes` is; -1 where they are no whole report.
int RunOf(const std::string& bytes) {
  if (bytes.size() != kReportSize) return -1;
  const int run = std::atoi(bytes.c_str() + 4);
  return bytes == ReportOf(run) ? run : -1;
}

int WriteReport(int run) {
  try {
    writer::ReportFile report(kReport, kReportSize);
    const std::string bytes = ReportOf(run);
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock)
      report.Put(std::string_view(bytes).substr(at, kBlock));
    report.Commit();
    return kWritten;
  } catch (const writer::IoError& error) {
    return error.Code() == ERROR_SHARING_VIOLATION ? kRefusedAsHeld : kFailedOtherwise;
  }
}

// Six threads, each listing the folder over and over and opening one of the
// files named like the writer's hidden ones for reading, sharing only
// reading, for a time between the shortest and the longest.
class Holder {
 public:
  Holder(DWORD shortest, DWORD longest, DWORD share) {
    for (int i = 0; i < kHolders; ++i) {
      threads_.emplace_back([this, shortest, longest, share, i] { Hold(shortest, longest, share, i); });
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Hold(DWORD shortest, DWORD longest, DWORD share, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<DWORD> hold(shortest, longest);
    while (!stop_) {
      std::vector<std::wstring> names;
      WIN32_FIND_DATAW found{};
      const HANDLE search = FindFirstFileW(L".report.txt.*", &found);
      if (search == INVALID_HANDLE_VALUE) {
        SwitchToThread();
        continue;
      }
      do {
        names.emplace_back(found.cFileName);
      } while (FindNextFileW(search, &found) != 0);
      FindClose(search);
      const std::wstring& name = names[random() % names.size()];
      const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      Sleep(hold(random));
      CloseHandle(file);
    }
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Counts the moments at which no file is under the report's name.
class Watcher {
 public:
  Watcher() : thread_([this] { Watch(); }) {}
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher() { Stop(); }

  /// How often the name was free, once stopped.
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return missing_;
  }
  int Looks() const { return looks_; }

 private:
  void Watch() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kEvery = std::chrono::microseconds(500);
    for (auto next = Clock::now(); !stop_; next += kEvery) {
      ++looks_;
      if (GetFileAttributesA(kReport) == INVALID_FILE_ATTRIBUTES) ++missing_;
      while (Clock::now() < next) SwitchToThread();
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> missing_{0};
  std::atomic<int> looks_{0};
  std::thread thread_;
};

// A run of this program in a process of its own, writing report `run`.
class Child {
 public:
  explicit Child(int run) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --write " + std::to_wstring(run);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Wine refused a start once in some 7,000 here, on a busy machine: a
    // few more tries, which say nothing of the writer.
    constexpr int kStarts = 3;
    for (int start = 0; start < kStarts && !started_; ++start) {
      if (start > 0) Sleep(100);
      started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process_) != 0;
      if (!started_) error_ = GetLastError();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, kChildDeadline);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool Started() const { return started_; }
  /// Why it did not start.
  DWORD Error() const { return error_; }
  /// Its exit code, or -1 where it had not ended by the deadline.
  int Wait() {
    DWORD code = 0;
    if (WaitForSingleObject(process_.hProcess, kChildDeadline) != WAIT_OBJECT_0 ||
        GetExitCodeProcess(process_.hProcess, &code) == 0) {
      return -1;
    }
    return static_cast<int>(code);
  }
  /// Kills it, and waits until it is gone.
  void Kill() {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, kChildDeadline);
  }

 private:
  bool started_ = false;
  DWORD error_ = 0;
  PROCESS_INFORMATION process_{};
};

struct HoldTimes {
  const char* name;
  DWORD shortest;  // ms
  DWORD longest;   // ms
  DWORD share;     // what the holder shares of the files it opens
  int runs;        // half of them killed at a moment drawn at random
};

class BesideAHolder : public testing::TestWithParam<HoldTimes> {};

TEST_P(BesideAHolder, EveryRunLeavesAWholeReportUnderTheName) {
  const HoldTimes& times = GetParam();
  TempDir dir;
  WriteFile(kReport, ReportOf(0));
  std::mt19937 random(2027);
  std::uniform_int_distribution<DWORD> killAfter(0, 40);  // ms after the start
  int written = 0;
  int refused = 0;
  int looks = 0;
  int nameFree = 0;
  {
    const Holder holder(times.shortest, times.longest, times.share);
    Watcher watcher;
    int latest = 0;  // the last report a run wrote, or may have
    for (int run = 1; run <= times.runs; ++run) {
      Child child(run);
      ASSERT_TRUE(child.Started()) << "run " << run << ": error " << child.Error();
      const bool killed = run % 2 == 0;
      int ending = -1;
      if (killed) {
        Sleep(killAfter(random));
        child.Kill();
      } else {
        ending = child.Wait();
        EXPECT_TRUE(ending == kWritten || ending == kRefusedAsHeld)
            << "run " << run << " ended with " << ending;
      }
      const int now = RunOf(ReadFile(kReport));
      if (ending == kWritten) {
        ++written;
        EXPECT_EQ(now, run) << "run " << run << " said it wrote its report";
      } else {
        refused += ending == kRefusedAsHeld;
        EXPECT_TRUE(now == latest || (killed && now == run)) << "run " << run << " left report " << now;
      }
      if (now > latest) latest = now;
    }
    looks = watcher.Looks();
    nameFree = watcher.Stop();
    EXPECT_EQ(nameFree, 0) << "times the name was free, of " << looks;
  }
  // What killed and refused runs left goes with the next run.
  ASSERT_EQ(Child(times.runs + 1).Wait(), kWritten);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{kReport});
  std::printf(
      "%s: %d runs, %d written, %d refused as held, %d killed; the name looked for %d times, free %d\n",
      times.name, times.runs, written, refused, times.runs / 2, looks, nameFree);
}

INSTANTIATE_TEST_SUITE_P(HoldTimes, BesideAHolder,
                         testing::Values(HoldTimes{"Instant", 0, 0, FILE_SHARE_READ, 20},
                                         HoldTimes{"Brief", 0, 5, FILE_SHARE_READ, 90},
                                         HoldTimes{"Long", 20, 200, FILE_SHARE_READ, 90},
                                         HoldTimes{"BriefSharingNothing", 0, 5, 0, 40}),
                         [](const testing::TestParamInfo<HoldTimes>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return WriteReport(std::atoi(argv[2]));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
