#include "isolation.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <typeinfo>

namespace testing_support {
namespace {

// The text sits in the stream's buffer until close, so a refusal by the kernel shows only
// afterwards. The id maps also accept just one write, which the buffering provides.
bool WriteProcFile(const char* path, const std::string& content) {
  std::ofstream file(path);
  file << content;
  file.close();
  return !file.fail();
}

// Whether the process's root is a mount point. In a plain chroot it is not,
// and the kernel then refuses user namespaces and private mounts alike.
bool RootIsAMount() {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ...": the fifth field.
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5; ++i) fields >> field;
    if (field == "/") return true;
  }
  return false;
}

// What the kernel's refusal of `what` means, with the system's own error;
// in a chroot whose root is no mount point, what would let the tests run.
std::string Refused(const char* what) {
  std::string refused = std::string(kSkipped) + what + ": " + std::strerror(errno);
  if (!RootIsAMount()) {
    refused +=
        " (the root is no mount point, as in a plain chroot: bind-mount the root onto itself"
        " before entering it, as tools/in-debian-root does)";
  }
  return refused;
}

// Whether the process is root of the machine itself, not only of a user
// namespace: only that root may attach loop devices.
bool MachineRoot() {
  std::ifstream map("/proc/self/uid_map");
  std::uint64_t inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return geteuid() == 0 && inside == 0 && outside == 0 && count == 4294967295u;
}

// The first range of subordinate ids of `user` in /etc/subuid or /etc/subgid
// ("name:start:count" lines), as "start count"; empty when there is none.
std::string SubordinateIds(const char* file, const std::string& user, unsigned id) {
  // A file that cannot be opened yields no lines and ends in the same empty result as a user
  // without a range.
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string owner = line.substr(0, first);
    if (owner == user || owner == std::to_string(id)) {
      // "user:100000:65536" becomes "100000 65536", the form newuidmap takes as its last two
      // arguments.
      return line.substr(first + 1, second - first - 1) + " " + line.substr(second + 1);
    }
  }
  return "";
}

// Reads one byte from `fd`; false at its end.
bool Await(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

// As root: a mount namespace of the process's own, whose mounts reach no
// other; "" or kSkipped and why.
std::string PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) return Refused("no mount namespace");
  // A chroot's root is no mount point, and its mounts cannot be made private.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Refused("cannot make mounts private");
  return "";
}

}  // namespace

void EndChild(int out, const std::function<std::string()>& body) {
  std::string said;
  int status = 0;
  {
    // What the body asserts is recorded here, not by the runner's copy of
    // the parent's test.
    testing::TestPartResultArray recorded;
    const testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &recorded);
    try {
      said = body();
    } catch (const std::exception& error) {
      said = std::string("the child threw ") + typeid(error).name() + ": " + error.what();
      status = kChildFailed;
    } catch (...) {
      said = "the child threw something that is no std::exception";
      status = kChildFailed;
    }
    for (int i = 0; i < recorded.size(); ++i) {
      if (!recorded.GetTestPartResult(i).failed()) continue;
      if (status == 0) said.clear();
      status = kChildFailed;
      said += std::string(said.empty() ? "" : "\n") +
              "the child recorded a failure: " + recorded.GetTestPartResult(i).message();
    }
  }
  // With writev, which the tests that make a child's writes fail leave alone.
  for (std::size_t sent = 0; out >= 0 && sent < said.size();) {
    iovec rest{said.data() + sent, said.size() - sent};
    const ssize_t n = writev(out, &rest, 1);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  _exit(status);
}

std::string ChildReport(pid_t child, int in, std::chrono::seconds deadline) {
  std::string said;
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool late = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd readable{in, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      // Whatever it was doing, it ends now, and says no more.
      late = true;
      kill(child, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    return "the child had not ended after " + std::to_string(deadline.count()) + " s" +
           (said.empty() ? "" : ": " + said);
  }
  if (WIFSIGNALED(status)) {
    return "the child died of signal " + std::to_string(WTERMSIG(status)) + (said.empty() ? "" : ": " + said);
  }
  if (!WIFEXITED(status)) return "the child ended with wait status " + std::to_string(status);
  if (WEXITSTATUS(status) == kChildFailed) return said;
  if (WEXITSTATUS(status) != 0) {
    return "the child exited with status " + std::to_string(WEXITSTATUS(status)) +
           (said.empty() ? "" : ": " + said);
  }
  return said;
}

std::string InChildProcess(const std::function<std::string()>& body, std::chrono::seconds deadline) {
  int pipeFds[2];
  // Not for what the child starts: a FUSE daemon would hold it open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) {
    close(pipeFds[0]);
    EndChild(pipeFds[1], body);
  }
  close(pipeFds[1]);
  std::string result = ChildReport(child, pipeFds[0], deadline);
  close(pipeFds[0]);
  return result;
}

std::string MountScratchDisk(const char* path, const char* size) {
  const bool root = geteuid() == 0;
  if (root) {
    if (std::string refused = PrivateMounts(); !refused.empty()) return refused;
  } else {
    // Taken before unshare, because in a namespace without a map both calls return the overflow
    // id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // A mount namespace owned by a new user namespace passes no mounts back, so PrivateMounts is
    // not needed here. Below, setgroups has to be denied before the kernel lets an ordinary user
    // write gid_map.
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
    // Version 3 splits each 64-bit set into two 32-bit halves, hence two elements; all zero drops
    // everything.
    __user_cap_data_struct none[2]{};
    if (syscall(SYS_capset, &header, none) != 0) return "cannot give up the capabilities";
  }
  return "";
}

std::string MountImage(const char* path, const char* type, const char* size) {
  const std::string image = std::string(path) + ".img";
  const std::string kind = type;
  // How each file system is made, and mounted: the kernel's own through a
  // loop device, FAT and exFAT through FUSE, as this kernel has neither.
  struct Way {
    const char* type;
    const char* package;
    std::string make;
    std::string mount;
    bool loopDevice;
  };
  const std::string loop = "mount -o loop '" + image + "' '" + path + "'";
  const Way ways[] = {
      {"ext4", "e2fsprogs", "mkfs.ext4 -q -F -m 0", loop, true},
      {"ext2", "e2fsprogs", "mkfs.ext2 -q -F -m 0", loop, true},
      {"btrfs", "btrfs-progs", "mkfs.btrfs -q -f --mixed", loop, true},
      // A small XFS is for tests only, which mkfs.xfs is told so.
      {"xfs", "xfsprogs", "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -m reflink=1", loop, true},
      {"vfat", "dosfstools and fusefat", "mkfs.fat", "fusefat -o rw+ '" + image + "' '" + path + "'", false},
      // FAT32, of which fusefat tells no figures of room.
      {"vfat32", "dosfstools and fusefat", "mkfs.fat -F 32", "fusefat -o rw+ '" + image + "' '" + path + "'",
       false},
      // exfat-fuse run as root takes a block device only. Detached as soon
      // as it is mounted, the loop device goes once the daemon lets it go.
      {"exfat", "exfatprogs and exfat-fuse", "mkfs.exfat",
       "device=$(losetup -f --show '" + image + "') && { mount.exfat-fuse \"$device\" '" + path +
           "'; mounted=$?; losetup -d \"$device\"; exit $mounted; }",
       true},
  };
  for (const Way& way : ways) {
    if (kind != way.type) continue;
    if (way.loopDevice && !MachineRoot()) {
      return std::string(kSkipped) + kind +
             " needs a loop device, which only the machine's root may attach: run the tests as root";
    }
    if (std::string refused = PrivateMounts(); !refused.empty()) return refused;
    const std::string make = "truncate -s " + std::string(size) + " '" + image + "' && " + way.make + " '" +
                             image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
      return std::string(kSkipped) + "cannot make " + kind + " (" + way.package + ")";
    if (std::system((way.mount + " >/dev/null 2>&1").c_str()) != 0) {
      return std::string(kSkipped) + "cannot mount " + kind + " (" + way.package + ")";
    }
    return "";
  }
  return "no such file system: " + kind;
}

std::string BecomeNobody() {
  const gid_t group = kNobody;
  // The user goes last: after setuid the process may no longer change its groups.
  if (setgroups(1, &group) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
    return "cannot become nobody";
  return "";
}

std::string BecomeUnprivileged(const std::filesystem::path& directory) {
  if (geteuid() != 0) return "";
  // Only root may give the directory away, so this precedes the change of user.
  if (chown(directory.c_str(), kNobody, kNobody) != 0) return "chown failed";
  if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return "cannot drop privileges";
  return "";
}

std::string AsRootBesideNobody(const std::function<std::string()>& scenario) {
  if (geteuid() == 0) return InChildProcess(scenario);
  const passwd* account = getpwuid(geteuid());
  const std::string user = account != nullptr ? account->pw_name : "";
  const std::string uids = SubordinateIds("/etc/subuid", user, geteuid());
  const std::string gids = SubordinateIds("/etc/subgid", user, getegid());
  if (uids.empty() || gids.empty()) {
    return std::string(kSkipped) + "a second user needs root, or subordinate ids for " + user +
           " in /etc/subuid";
  }
  if (access("/usr/bin/newuidmap", X_OK) != 0 || access("/usr/bin/newgidmap", X_OK) != 0) {
    return std::string(kSkipped) + "a second user needs root, or newuidmap and newgidmap (package uidmap)";
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  return InChildProcess([&] {
    int toParent[2];
    int toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return std::string("no pipe");
    // The grandchild enters the namespace; this child maps it and waits.
    const pid_t inside = fork();
    if (inside == 0) {
      // Tells the parent 0, or the error number of the refusal.
      const auto refusal = static_cast<unsigned char>(unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
      [[maybe_unused]] auto told = ::write(toParent[1], &refusal, 1);
      if (refusal != 0 || !Await(toChild[0])) _exit(1);
      // Root in the namespace now, with the user 65534 beside.
      EndChild(toParent[1], scenario);
    }
    close(toParent[1]);
    unsigned char refusal = 0;
    if (read(toParent[0], &refusal, 1) != 1) return std::string("the child died before entering a namespace");
    if (refusal != 0) {
      errno = refusal;
      return Refused("the kernel refuses user namespaces");
    }
    const std::string pid = std::to_string(inside);
    const std::string mapUsers = "/usr/bin/newuidmap " + pid + " 0 " + std::to_string(uid) + " 1 1 " + uids;
    const std::string mapGroups = "/usr/bin/newgidmap " + pid + " 0 " + std::to_string(gid) + " 1 1 " + gids;
    if (std::system(mapUsers.c_str()) != 0 || std::system(mapGroups.c_str()) != 0) {
      kill(inside, SIGKILL);
      return std::string(kSkipped) + "newuidmap refused to map the subordinate ids";
    }
    [[maybe_unused]] auto go = ::write(toChild[1], "+", 1);
    return ChildReport(inside, toParent[0]);
  });
}

std::string AsUnprivilegedUser(const TempDir& dir, const std::function<std::string()>& scenario) {
  const std::filesystem::path work = dir.path() / "work";
  std::filesystem::create_directory(work);
  // Lets the other user pass through the parent directory to reach "work".
  chmod(dir.path().c_str(), 0755);
  return InChildProcess([&] {
    if (std::string failed = BecomeUnprivileged(work); !failed.empty()) return failed;
    if (chdir(work.c_str()) != 0) return std::string("no work directory");
    return scenario();
  });
}

}  // namespace testing_support
