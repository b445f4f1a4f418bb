#include "isolation.hpp"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testing_support {
namespace {

bool WriteProcFile(const char* path, const std::string& content) {
  std::ofstream file(path);
  file << content;
  file.close();
  return !file.fail();
}

std::string Refused(const char* what) { return std::string(kSkipped) + what + ": " + std::strerror(errno); }

}  // namespace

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
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  return WIFEXITED(status) ? result : "the child died";
}

std::string MountScratchDisk(const char* path, const char* size) {
  const bool root = geteuid() == 0;
  if (root) {
    if (unshare(CLONE_NEWNS) != 0) return Refused("no mount namespace");
    // Mounts made here must not reach the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Refused("the kernel refuses user namespaces");
    // Itself inside as outside, so that files keep their owner.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return Refused("cannot map the user into its namespace");
    }
  }
  const std::string options = std::string("size=") + size;
  if (mount("tarvelo-test", path, "tmpfs", 0, options.c_str()) != 0) return Refused("cannot mount a tmpfs");
  if (!root) {
    // The namespace gave every capability; without them permissions bind again.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2]{};
    if (syscall(SYS_capset, &header, none) != 0) return "cannot give up the capabilities";
  }
  return "";
}

std::string BecomeUnprivileged(const std::filesystem::path& directory) {
  if (geteuid() != 0) return "";
  if (chown(directory.c_str(), kNobody, kNobody) != 0) return "chown failed";
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return "cannot drop privileges";
  return "";
}

std::string AsUnprivilegedUser(const TempDir& dir, const std::function<std::string()>& scenario) {
  const std::filesystem::path work = dir.path() / "work";
  std::filesystem::create_directory(work);
  chmod(dir.path().c_str(), 0755);
  return InChildProcess([&] {
    if (std::string failed = BecomeUnprivileged(work); !failed.empty()) return failed;
    if (chdir(work.c_str()) != 0) return std::string("no work directory");
    return scenario();
  });
}

}  // namespace testing_support
