// Runs into a discarding sink and into a real file, in bytes per second.
// With --smoke every period is short, to check the cases still run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "chart/run.hpp"
#include "writer/report_file.hpp"
#include "writer/report_sink.hpp"

namespace {

// Set by main before any benchmark body runs; the bodies read it on each call, so it must not
// change once they have started.
bool smoke = false;

class DiscardingSink : public writer::ReportSink {
 public:
  void Put(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    // Grows over all iterations of the loop, so Discarding reports it as it stands instead of
    // multiplying by the iteration count.
    size += bytes.size();
  }
  std::size_t size = 0;
};

chart::ChartState PeriodState(const char* start, const char* end) {
  chart::ChartState state;
  chart::FillFixedFields(state);
  state.BirthDate = chart::ParseDateText("01.01.1980");
  // With --smoke both ends are replaced, so whatever period was asked for shrinks to the 31 days
  // of January 2024.
  state.PeriodStart = chart::ParseDateText(smoke ? "01.01.2024" : start);
  state.PeriodEnd = chart::ParseDateText(smoke ? "31.01.2024" : end);
  return state;
}

void Discarding(benchmark::State& loop, const char* start, const char* end) {
  chart::ChartState state = PeriodState(start, end);
  DiscardingSink sink;
  chart::NoSurface surface;
  state.ResultFile = &sink;
  const std::string header = chart::ReportHeader(state);
  // Only the writing is timed: state, header and sink are made once beforehand and reused by each
  // iteration.
  for (auto _ : loop) chart::write(state, surface, header);
  loop.SetBytesProcessed(static_cast<int64_t>(sink.size));
}

void BM_DefaultPeriod(benchmark::State& loop) { Discarding(loop, "01.02.2024", "28.02.2024"); }
void BM_OneYear(benchmark::State& loop) { Discarding(loop, "01.01.2024", "31.12.2024"); }
void BM_WholeCalendar(benchmark::State& loop) { Discarding(loop, "01.01.0001", "31.12.9999"); }

// The whole calendar as a run writes it: into a file, synced and renamed.
void BM_WholeCalendarToFile(benchmark::State& loop) {
  // The process id keeps benchmark processes running at the same time off each other's file.
  // RunChart gets the path without an extension, and the report is then found under it with ".txt"
  // added.
  const auto path = std::filesystem::temp_directory_path() / ("tarvelo-bench-" + std::to_string(getpid()));
  chart::NoSurface surface;
  std::size_t bytes = 0;
  for (auto _ : loop) {
    chart::ChartState state = PeriodState("01.01.0001", "31.12.9999");
    chart::RunChart(state, chart::FormatDateText(state.BirthDate), chart::FormatDateText(state.PeriodStart),
                    chart::FormatDateText(state.PeriodEnd), path.string(), "", surface);
    bytes += std::filesystem::file_size(path.string() + ".txt");
  }
  std::filesystem::remove(path.string() + ".txt");
  loop.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// What dd bs=1M conv=fsync does with as many bytes, in the same folder: the
// disk's own pace, for the whole calendar to file to be held against.
void BM_DdOfWholeCalendarToFile(benchmark::State& loop) {
  const auto path = std::filesystem::temp_directory_path() / ("tarvelo-bench-dd-" + std::to_string(getpid()));
  const std::size_t size = smoke ? 2604 : 262948558;
  constexpr std::size_t kBlock = 1 << 20;
  const std::vector<char> zeros(kBlock, 0);
  for (auto _ : loop) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The last block takes what is left: 262948558 bytes make 250 full blocks and one of 804558,
    // and the smoke size a single block of 2604.
    for (std::size_t done = 0; done < size; done += kBlock) {
      if (::write(fd, zeros.data(), std::min(kBlock, size - done)) < 0) loop.SkipWithError("write failed");
    }
    // Inside the timed loop, since the writes alone may end in the page cache before the disk has
    // the data.
    fsync(fd);
    close(fd);
  }
  std::filesystem::remove(path);
  loop.SetBytesProcessed(static_cast<int64_t>(loop.iterations() * size));
}

// The same number of bytes as the whole calendar, copied: the ceiling.
void BM_MemcpyOfWholeCalendar(benchmark::State& loop) {
  const std::size_t size = smoke ? 2604 : 262948558;
  constexpr std::size_t kBlock = 1 << 20;
  const std::vector<char> from(kBlock, 'x');
  std::vector<char> to(kBlock);
  for (auto _ : loop) {
    for (std::size_t done = 0; done < size; done += kBlock) {
      std::memcpy(to.data(), from.data(), std::min(kBlock, size - done));
      // Makes the compiler assume that memory is read here; each copy overwrites the one before,
      // and nothing else reads the result.
      benchmark::ClobberMemory();
    }
  }
  loop.SetBytesProcessed(static_cast<int64_t>(loop.iterations() * size));
}

}  // namespace

BENCHMARK(BM_DefaultPeriod);
BENCHMARK(BM_OneYear);
BENCHMARK(BM_WholeCalendar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfWholeCalendar)->Unit(benchmark::kMillisecond);
// Rated by wall time: the default, CPU time, would leave out the waits for the disk and overstate
// the rate.
BENCHMARK(BM_WholeCalendarToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdOfWholeCalendarToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Collects the arguments without --smoke, which the library's own parser does not know.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
