// Makes one run as the window would and prints its wall time and the
// process's peak memory:  tarvelo_run_once BIRTH START END FILE

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "chart/run.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BIRTH START END FILE\n", argv[0]);
    return 2;
  }
  chart::ChartState state;
  chart::FillFixedFields(state);
  chart::NoSurface surface;
  const auto start = std::chrono::steady_clock::now();
  try {
    chart::RunChart(state, argv[1], argv[2], argv[3], argv[4], "", surface);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.6f\npeak_kib %ld\n", elapsed.count(), usage.ru_maxrss);
}
