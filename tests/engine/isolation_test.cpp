#include "isolation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using testing_support::InChildProcess;

// However a scenario's child ends, the parent learns it, and the child never
// goes on into the test runner: what it returned, what it threw, a failure
// it recorded, its exit status or its signal, or that it did not end in time.
TEST(InChildProcess, TellsHowTheChildEnded) {
  const pid_t parent = getpid();
  const struct {
    const char* name;
    std::function<std::string()> body;
    const char* told;   // what the parent must hear
    bool whole = true;  // else what it hears starts so, and goes on with GoogleTest's trace
    std::chrono::seconds deadline = testing_support::kChildDeadline;
  } rows[] = {
      {"returns", [] { return std::string("what went wrong"); }, "what went wrong"},
      {"returns nothing", [] { return std::string(); }, ""},
      {"throws", []() -> std::string { throw std::runtime_error("I/O error 5"); },
       "the child threw St13runtime_error: I/O error 5"},
      {"throws no exception", []() -> std::string { throw 42; },
       "the child threw something that is no std::exception"},
      {"records a failure",
       [] {
         ADD_FAILURE() << "seen in the child";
         return std::string();
       },
       "the child recorded a failure: Failed\nseen in the child\n", false},
      {"exits", []() -> std::string { std::_Exit(3); }, "the child exited with status 3"},
      {"is killed",
       []() -> std::string {
         std::raise(SIGKILL);
         return {};
       },
       "the child died of signal 9"},
      {"hangs",
       [] {
         std::this_thread::sleep_for(std::chrono::seconds(60));
         return std::string();
       },
       "the child had not ended after 1 s", true, std::chrono::seconds(1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string told = InChildProcess(row.body, row.deadline);
    if (row.whole) {
      EXPECT_EQ(told, row.told);
    } else {
      EXPECT_TRUE(told.starts_with(row.told)) << told;
    }
    // Only this process goes on.
    EXPECT_EQ(getpid(), parent);
  }
}

}  // namespace
