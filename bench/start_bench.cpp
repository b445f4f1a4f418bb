// Times two window programs from exec to their main window mapped on the X
// display in $DISPLAY, alternating, and prints each one's median and range
// and the ratio of the first to the second:
//
//   tarvelo_start_bench [--rounds N] [--cpu K] [--cold] PROGRAM YARDSTICK
//
// A start is timed from just before fork to the MapNotify of a top-level
// window whose _NET_WM_PID is the child's, as this client receives it; the
// child is then killed. Each round starts both, the order swapped every
// round, in a temporary folder that is also their runtime folder (so
// PROGRAM and YARDSTICK are best given as absolute paths). --cpu pins the children to core K. --cold drops
// the page cache for every file the program mapped (found in /proc/PID/maps during a first, untimed start)
// before each start, so that each reads its program, Qt and its fonts from the disk; it reports how much of
// them stayed cached.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMapDeadline = std::chrono::seconds(20);

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t pidAtom = 0;

  Display() {
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) Fail("cannot connect to the X display in DISPLAY");
    fcntl(xcb_get_file_descriptor(connection), F_SETFD, FD_CLOEXEC);
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom) Fail("xcb_intern_atom(_NET_WM_PID) failed");
    pidAtom = atom->atom;
    xcb_flush(connection);
  }
  ~Display() { xcb_disconnect(connection); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  pid_t PidOf(xcb_window_t window) const {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return -1;
    return static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(reply.get())));
  }
};

pid_t Spawn(const char* program, int cpu) {
  const pid_t child = fork();
  if (child < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(static_cast<unsigned>(cpu), &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    execl(program, program, static_cast<char*>(nullptr));
    std::fprintf(stderr, "exec %s: %s\n", program, std::strerror(errno));
    _exit(127);
  }
  return child;
}

void End(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Waits for the child's top-level window to be mapped; the child is still
// running when it returns.
Clock::time_point AwaitMap(Display& display, pid_t child, const char* program) {
  const auto deadline = Clock::now() + kMapDeadline;
  pollfd watched{xcb_get_file_descriptor(display.connection), POLLIN, 0};
  while (true) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
      const auto received = Clock::now();
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
      std::free(event);
      if (mapped && display.PidOf(window) == child) return received;
    }
    if (xcb_connection_has_error(display.connection)) Fail("the X connection broke");
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      Fail(std::string(program) + " ended before its window was mapped (status " + std::to_string(status) +
           ")");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      End(child);
      Fail(std::string(program) + " mapped no window within " + std::to_string(kMapDeadline.count()) + " s");
    }
    poll(&watched, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
}

// The files a running process has mapped, from /proc/PID/maps.
std::set<std::string> MappedFiles(pid_t process) {
  std::set<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find(" /");
    if (path != std::string::npos && line.find(" (deleted)") == std::string::npos) {
      files.insert(line.substr(path + 1));
    }
  }
  return files;
}

// Drops the files' pages from the page cache; returns the share of their
// pages still cached afterwards.
double DropCached(const std::set<std::string>& files) {
  const long page = sysconf(_SC_PAGESIZE);
  long long pages = 0;
  long long resident = 0;
  for (const std::string& file : files) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info = {};
    fstat(fd, &info);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (info.st_size > 0) {
      void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        const auto count = static_cast<size_t>((info.st_size + page - 1) / page);
        std::vector<unsigned char> in(count);
        if (mincore(map, static_cast<size_t>(info.st_size), in.data()) == 0) {
          pages += static_cast<long long>(count);
          resident += std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
        }
        munmap(map, static_cast<size_t>(info.st_size));
      }
    }
    close(fd);
  }
  return pages == 0 ? 0.0 : double(resident) / double(pages);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Contender {
  const char* program;
  std::set<std::string> files;  // for --cold
  std::vector<double> ms;
};

void Print(const Contender& contender) {
  const auto [low, high] = std::minmax_element(contender.ms.begin(), contender.ms.end());
  std::printf("%-40s median %6.2f ms, range %6.2f to %6.2f ms\n", contender.program, Median(contender.ms),
              *low, *high);
}

int Main(int argc, char** argv) {
  int rounds = 15;
  int cpu = -1;
  bool cold = false;
  std::vector<const char*> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (argument == "--cpu" && i + 1 < argc) {
      cpu = std::atoi(argv[++i]);
    } else if (argument == "--cold") {
      cold = true;
    } else {
      programs.push_back(argv[i]);
    }
  }
  if (programs.size() != 2 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--cpu K] [--cold] PROGRAM YARDSTICK\n", argv[0]);
    return 2;
  }
  // The children run in a folder of their own, which is also their runtime
  // folder, and is removed at the end.
  char folder[] = "/tmp/tarvelo-start-XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail(std::string("mkdtemp: ") + std::strerror(errno));
  const struct Cleanup {
    const char* folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{folder};
  setenv("XDG_RUNTIME_DIR", folder, 1);
  if (chdir(folder) != 0) Fail(std::string("chdir: ") + std::strerror(errno));
  Display display;
  Contender contenders[2] = {{programs[0], {}, {}}, {programs[1], {}, {}}};
  // One untimed start each first: it warms the cache, and tells which files
  // a cold start must find on the disk.
  for (Contender& contender : contenders) {
    const pid_t child = Spawn(contender.program, cpu);
    AwaitMap(display, child, contender.program);
    contender.files = MappedFiles(child);
    End(child);
  }
  double cachedAfterDrop = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      Contender& contender = contenders[(round + turn) % 2];
      if (cold) cachedAfterDrop = std::max(cachedAfterDrop, DropCached(contender.files));
      const auto start = Clock::now();
      const pid_t child = Spawn(contender.program, cpu);
      const auto mapped = AwaitMap(display, child, contender.program);
      End(child);
      contender.ms.push_back(std::chrono::duration<double, std::milli>(mapped - start).count());
    }
  }
  std::printf("%s starts, exec to the window mapped, %d rounds, alternating%s\n", cold ? "cold" : "warm",
              rounds, cpu >= 0 ? (", on core " + std::to_string(cpu)).c_str() : "");
  for (const Contender& contender : contenders) Print(contender);
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    ratios.push_back(contenders[0].ms[size_t(round)] / contenders[1].ms[size_t(round)]);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("ratio of the medians %.2f; per round %.2f to %.2f, median %.2f\n",
              Median(contenders[0].ms) / Median(contenders[1].ms), *low, *high, Median(ratios));
  if (cold)
    std::printf("at most %.1f %% of the mapped files' pages stayed cached after a drop\n",
                100 * cachedAfterDrop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvelo_start_bench: %s\n", error.what());
    return 1;
  }
}
