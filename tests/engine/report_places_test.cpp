// Where a report is replaced and where it is rewritten in place: on real file
// systems, with other users, access lists, attributes, links and mounts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>

#include "isolation.hpp"
#include "report_runs.hpp"
#include "support.hpp"
#include "writer/io_error.hpp"
#include "writer/report_file.hpp"

namespace writer {
namespace {

namespace fs = std::filesystem;
using testing_support::kEarlier;
using testing_support::kNobody;
using testing_support::kSkipped;
using testing_support::ReadFile;
using testing_support::ReportOf;
using testing_support::RunMessage;
using testing_support::TempDir;
using testing_support::WriteFile;

// Everything about a file that someone could tell a copy apart by.
struct FileState {
  std::string bytes;  // a link's target
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::map<std::string, std::string> attributes;  // the access list among them
  int flags = 0;                                  // as chattr sets them

  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  out << state.bytes.size() << " bytes \"" << state.bytes.substr(0, 24) << "\"…, " << state.owner << ':'
      << state.group << ", mode " << std::oct << state.mode << ", flags " << state.flags << std::dec << ", "
      << state.links << " link(s)";
  for (const auto& [name, value] : state.attributes) out << ", " << name << " (" << value.size() << " bytes)";
  return out;
}

FileState StateOf(const fs::path& path) {
  FileState state;
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.bytes = S_ISLNK(info.st_mode) ? fs::read_symlink(path).string() : ReadFile(path);
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.mode = info.st_mode;
  state.links = info.st_nlink;
  std::string names(4096, '\0');
  const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
  names.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
    const std::string name = names.c_str() + start;
    std::string value(4096, '\0');
    const ssize_t length = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    state.attributes[name] = value;
  }
  if (S_ISREG(info.st_mode)) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &state.flags) != 0) state.flags = 0;
    if (fd >= 0) close(fd);
  }
  return state;
}

std::uint64_t FreeBytes(const char* path) {
  struct statvfs info = {};
  statvfs(path, &info);
  return std::uint64_t{info.f_bfree} * info.f_frsize;
}

// A shell command for setting up a case; "" or what failed, or kSkipped
// where a command it needs is missing.
std::string Shell(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  if (status == 0) return "";
  constexpr int kNotFound = 127;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotFound)
    return std::string(kSkipped) + "not found: " + command;
  return "failed: " + command;
}

// The disk a case's folder "disk" is.
enum class Disk { kTmpfs, kSmallTmpfs, kExt4, kExt2, kBtrfs, kXfs, kFat, kFat32, kExfat };

// Who presses Start.
enum class Runner {
  kRoot,
  kUnprivileged,  // the unprivileged user, in its own group only
  kQuotaSpent,    // root, with every reservation refused for the quota
  kWriteFails,    // the unprivileged user, whose large writes fail as a failing disk's do
};

struct PlaceCase {
  const char* name;
  Disk disk;
  std::function<std::string()> prepare;  // in the folder above "disk", as root: "" or what failed
  Runner runner;
  const char* typed;               // the file name typed
  const char* end;                 // the period runs from 01.01.2000 to here
  const char* message;             // "" when the run succeeds
  const char* watched;             // the file that holds the report, or keeps the earlier one
  std::vector<std::string> names;  // what "disk" holds afterwards
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

// From now on the system call `number` fails with `error`, where its
// argument `argument` is at least `least`.
std::string FailFromNowOn(long number, int error, unsigned argument = 0, std::uint32_t least = 0) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, least, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::string(kSkipped) + "no seccomp filter";
  return "";
}

std::string MountDisk(Disk disk) {
  switch (disk) {
    case Disk::kTmpfs:
      return testing_support::MountScratchDisk("disk", "4m");
    case Disk::kSmallTmpfs:
      return testing_support::MountScratchDisk("disk", "64k");
    case Disk::kExt4:
      return testing_support::MountImage("disk", "ext4", "16M");
    case Disk::kExt2:
      return testing_support::MountImage("disk", "ext2", "16M");
    case Disk::kBtrfs:
      return testing_support::MountImage("disk", "btrfs", "16M");
    case Disk::kXfs:
      return testing_support::MountImage("disk", "xfs", "32M");
    case Disk::kFat:
      return testing_support::MountImage("disk", "vfat", "8M");
    case Disk::kFat32:
      return testing_support::MountImage("disk", "vfat32", "64M");
    case Disk::kExfat:
      return testing_support::MountImage("disk", "exfat", "16M");
  }
  return "no such disk";
}

// Runs `scenario` in the folder above "disk", with `disk` freshly mounted on
// it, as root beside kNobody; a FUSE mount's daemon ends with it.
std::string OnDisk(Disk disk, const std::function<std::string()>& scenario) {
  chmod(".", 0755);
  fs::create_directory("disk");
  return testing_support::AsRootBesideNobody([&] {
    if (std::string refused = MountDisk(disk); !refused.empty()) return refused;
    // However the scenario ends: a FUSE daemon ends once its disk is unmounted.
    const struct Unmount {
      ~Unmount() { umount2("disk", MNT_DETACH); }
    } unmount;
    return scenario();
  });
}

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

// The earlier report is replaced or rewritten in place as the case needs,
// and either way nobody can tell the new report from the earlier one but by
// its bytes; a run that fails fails before drawing and changes nothing, not
// even the free space.
TEST_P(PlaceTest, NobodyCanTellButByTheBytes) {
  const PlaceCase& c = GetParam();
  TempDir dir;
  EXPECT_SCENARIO(OnDisk(c.disk, [&] {
    if (std::string failed = c.prepare(); !failed.empty()) return failed;
    const FileState before = StateOf(c.watched);
    const std::uint64_t free = FreeBytes("disk");
    std::vector<std::string> drawn;
    const std::string message = testing_support::InChildProcess([&] {
      if (c.runner == Runner::kUnprivileged) {
        if (std::string failed = testing_support::BecomeNobody(); !failed.empty()) return failed;
      }
      if (c.runner == Runner::kQuotaSpent) {
        // Every reservation is refused, as over a quota.
        if (std::string refused = FailFromNowOn(SYS_fallocate, EDQUOT); !refused.empty()) return refused;
      }
      if (c.runner == Runner::kWriteFails) {
        if (std::string failed = testing_support::BecomeNobody(); !failed.empty()) return failed;
        // A write of the report's size fails as a dying disk's would.
        if (std::string refused = FailFromNowOn(SYS_write, EIO, 2, 1 << 16); !refused.empty()) return refused;
      }
      std::string result = RunMessage(c.typed, "01.01.2000", c.end, &drawn);
      return drawn.empty() || result.empty() ? result : result + " after drawing";
    });
    if (message.starts_with(kSkipped)) return message;
    EXPECT_EQ_OR_RETURN(message, std::string(c.message));
    FileState expected = before;
    if (message.empty()) expected.bytes = ReportOf("01.01.2000", c.end);
    EXPECT_EQ_OR_RETURN(StateOf(c.watched), expected);
    if (!message.empty()) EXPECT_EQ_OR_RETURN(FreeBytes("disk"), free);
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("disk"), c.names);
    return std::string();
  }));
}

// The earlier report, "disk/1.txt", owned by `owner`:`group` with `mode`.
std::string Earlier(uid_t owner, gid_t group, mode_t mode, const std::string& content = kEarlier) {
  WriteFile("disk/1.txt", content);
  if (chown("disk/1.txt", owner, group) != 0 || chmod("disk/1.txt", mode) != 0) return "cannot set up 1.txt";
  return "";
}

// The earlier report on a file system that keeps no owners (FAT, exFAT).
std::string EarlierWithoutOwner(const std::string& content = kEarlier) {
  WriteFile("disk/1.txt", content);
  return "";
}

std::string Folder(uid_t owner, gid_t group, mode_t mode) {
  if (chown("disk", owner, group) != 0 || chmod("disk", mode) != 0) return "cannot set up the folder";
  return "";
}

// Runs the steps in order until one fails.
std::function<std::string()> Steps(std::vector<std::function<std::string()>> steps) {
  return [steps] {
    for (const auto& step : steps) {
      if (std::string failed = step(); !failed.empty()) return failed;
    }
    return std::string();
  };
}

// Fills the disk up to about `left` bytes of free room, with "disk/filler",
// written as any file is: not every file system takes reservations.
std::string FillLeaving(std::uint64_t left) {
  struct statvfs info = {};
  statvfs("disk", &info);
  const std::uint64_t free = std::uint64_t{info.f_bavail} * info.f_frsize;
  if (free <= left) return "the disk has too little room";
  std::ofstream filler("disk/filler", std::ios::binary);
  const std::string block(1 << 16, '\0');
  for (std::uint64_t put = 0; put < free - left && filler; put += block.size()) {
    filler.write(block.data(),
                 static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), free - left - put)));
  }
  filler.close();
  sync();
  return "";
}

// A report of about 4 MB: 01.01.2000 to 31.12.2159, and what fits beside it.
constexpr const char* kLongPeriod = "31.12.2159";
constexpr std::uint64_t kLongReport = 4'208'000;

constexpr const char* kWholeCalendar = "31.12.9999";
constexpr const char* kMonth = "28.01.2000";
const std::vector<std::string> kReportOnly{"1.txt"};

// clang-format off
const PlaceCase kPlaceCases[] = {
    // A member of the report's group, in a group folder, cannot give a copy
    // its owner: the report is rewritten in place and stays its owner's.
    {"GroupFolderKeepsTheOwner", Disk::kTmpfs,
     Steps({[] { return Folder(0, kNobody, 0770); }, [] { return Earlier(0, kNobody, 0660); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // Root can give a copy another user's owner and group.
    {"ReplacedForAnotherOwner", Disk::kTmpfs,
     Steps({[] { return Folder(0, 0, 0755); }, [] { return Earlier(kNobody, kNobody, 0640); }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    {"AccessListAndAttributesOnExt4", Disk::kExt4,
     Steps({[] { return Earlier(0, 0, 0640); }, [] { return Shell("setfacl -m u:1003:rw disk/1.txt"); },
            [] { return Shell("setfattr -n user.note -v kept disk/1.txt"); }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", {"1.txt", "lost+found"}},
    {"AccessListMaskOnTmpfs", Disk::kTmpfs,
     Steps({[] { return Folder(kNobody, kNobody, 0755); }, [] { return Earlier(kNobody, kNobody, 0640); },
            [] { return Shell("setfacl -m u:1003:r,g::r,m::rw disk/1.txt"); },
            [] { return Shell("setfattr -n user.note -v kept disk/1.txt"); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // Its owner may write the report but not read it, so its attributes
    // cannot be read to be copied: in place, and they stay as they were.
    {"UnreadableAttributesKept", Disk::kTmpfs,
     Steps({[] { return Folder(kNobody, kNobody, 0755); }, [] { return Earlier(kNobody, kNobody, 0200); },
            [] { return Shell("setfattr -n user.note -v kept disk/1.txt"); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // In place on a nearly full ext4, where a failed reservation would keep
    // what it got: the report keeps its length and the disk its free space.
    {"NearlyFullExt4InPlace", Disk::kExt4,
     Steps({[] { return Shell("fallocate -l 6M disk/filler"); }, [] { return Earlier(0, 0, 0666, "twelve bytes"); },
            [] { return Folder(0, 0, 0555); }}),
     Runner::kUnprivileged, "disk/1", kWholeCalendar, "I/O error 28", "disk/1.txt", {"1.txt", "filler", "lost+found"}},
    // ext2 has no reservations: in place over a longer report all the same.
    {"Ext2InPlaceWithoutReservation", Disk::kExt2,
     Steps({[] { return Earlier(0, 0, 0666, std::string(100000, 'x')); }, [] { return Folder(0, 0, 0555); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", {"1.txt", "lost+found"}},
    // A link another user planted on the way to a folder of root's.
    {"PlantedLinkInTheFolderPart", Disk::kTmpfs,
     Steps({[] { return Folder(0, 0, 01777); }, [] { return Shell("mkdir -m 700 disk/victim"); },
            [] { WriteFile("disk/victim/1.txt", kEarlier); return Shell("ln -s victim disk/d && chown -h 65534 disk/d"); }}),
     Runner::kRoot, "disk/d/1", kWholeCalendar, "File access denied", "disk/victim/1.txt", {"d", "victim"}},
    // A regular file another user planted there is not written into either.
    {"PlantedRegularFile", Disk::kTmpfs,
     Steps({[] { return Folder(0, 0, 01777); }, [] { return Earlier(kNobody, kNobody, 0666); }}),
     Runner::kRoot, "disk/1", kMonth, "File access denied", "disk/1.txt", kReportOnly},
    // An append-only folder keeps its names: in place, nothing left beside.
    {"AppendOnlyFolderInPlace", Disk::kTmpfs,
     Steps({[] { return Earlier(0, 0, 0644); },
            [] { return std::system("chattr +a disk 2>/dev/null") == 0 ? "" : std::string(kSkipped) + "no chattr +a"; }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // The report's other name sees the new report.
    {"HardLinkKept", Disk::kTmpfs,
     Steps({[] { return Earlier(0, 0, 0644); }, [] { return Shell("ln disk/1.txt disk/other.txt"); }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/other.txt", {"1.txt", "other.txt"}},
    // A file mounted on the report's name, as containers mount single files.
    {"BindMountedReport", Disk::kTmpfs,
     Steps({[] { return Earlier(0, 0, 0644); }, [] { WriteFile("disk/source.txt", kEarlier); return std::string(); },
            [] { return mount("disk/source.txt", "disk/1.txt", nullptr, MS_BIND, nullptr) == 0 ? "" : "no bind mount"; }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/source.txt", {"1.txt", "source.txt"}},
    // Without /proc an unnamed file could not be named: a named one is used.
    {"WithoutProc", Disk::kTmpfs,
     Steps({[] { return Earlier(0, 0, 0644); },
            [] { return mount("none", "/proc", "tmpfs", 0, "size=4k") == 0 ? "" : std::string(kSkipped) + "cannot hide /proc"; }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // A link to a folder, with a trailing slash.
    {"LinkToAFolder", Disk::kTmpfs, [] { return Shell("mkdir disk/sub && ln -s sub/ disk/1.txt"); },
     Runner::kRoot, "disk/1", kWholeCalendar, "File access denied", "disk/1.txt", {"1.txt", "sub"}},
    // No room for a second copy, but room in place.
    {"LittleRoomInPlace", Disk::kSmallTmpfs, [] { return Earlier(0, 0, 0644, ReportOf("01.01.2000", "27.12.2001")); },
     Runner::kRoot, "disk/1", "27.12.2001", "", "disk/1.txt", kReportOnly},
    {"QuotaSpent", Disk::kTmpfs, [] { return Earlier(0, 0, 0644); },
     Runner::kQuotaSpent, "disk/1", kMonth, "I/O error 122", "disk/1.txt", kReportOnly},
    // Copy-on-write: no room for a copy, and overwriting in place needs the
    // whole report's room again; without it nothing changes.
    {"CopyOnWriteWithoutRoomForTheWhole", Disk::kBtrfs,
     Steps({[] { return Earlier(0, 0, 0644, ReportOf("01.01.2000", kLongPeriod)); },
            [] { return FillLeaving(kLongReport / 2); }}),
     Runner::kRoot, "disk/1", kLongPeriod, "I/O error 28", "disk/1.txt", {"1.txt", "filler"}},
    {"CopyOnWriteInPlaceWithRoom", Disk::kBtrfs,
     Steps({[] { return Earlier(0, 0, 0666, std::string(100000, 'x')); }, [] { return Folder(0, 0, 0555); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // A report that shares its blocks with a reflinked copy needs new room
    // for every block overwritten, as on copy-on-write file systems.
    {"ReflinkedReportWithoutRoom", Disk::kXfs,
     Steps({[] { return Earlier(0, 0, 0644, ReportOf("01.01.2000", kLongPeriod)); },
            [] { return Shell("cp --reflink=always disk/1.txt disk/twin.txt"); },
            [] { return FillLeaving(kLongReport / 2); }}),
     Runner::kRoot, "disk/1", kLongPeriod, "I/O error 28", "disk/1.txt", {"1.txt", "filler", "twin.txt"}},
    {"UnsharedReportOnXfsInPlace", Disk::kXfs,
     Steps({[] { return Earlier(0, 0, 0644, ReportOf("01.01.2000", kLongPeriod)); },
            [] { return FillLeaving(kLongReport / 2); }}),
     Runner::kRoot, "disk/1", kLongPeriod, "", "disk/1.txt", {"1.txt", "filler"}},
    // FAT through FUSE refuses every truncation, also to the length a file has.
    {"FatThroughFuse", Disk::kFat, [] { return EarlierWithoutOwner(); },
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", kReportOnly},
    // exFAT through FUSE keeps no reservations: the free room is compared
    // first, and with room in place only, the report is rewritten there.
    {"ExfatRoomInPlaceOnly", Disk::kExfat,
     Steps({[] { return EarlierWithoutOwner(ReportOf("01.01.2000", kLongPeriod)); },
            [] { return FillLeaving(kLongReport / 2); }}),
     Runner::kRoot, "disk/1", kLongPeriod, "", "disk/1.txt", {"1.txt", "filler"}},
    {"ExfatNoRoomAtAll", Disk::kExfat,
     Steps({[] { return EarlierWithoutOwner(); }, [] { return FillLeaving(kLongReport / 2); }}),
     Runner::kRoot, "disk/1", kLongPeriod, "I/O error 28", "disk/1.txt", {"1.txt", "filler"}},
    // File flags go with the report, for root as for its owner.
    {"FlagsKeptForRoot", Disk::kExt4,
     Steps({[] { return Earlier(0, 0, 0644); }, [] { return Shell("chattr +d +A +s disk/1.txt"); }}),
     Runner::kRoot, "disk/1", kMonth, "", "disk/1.txt", {"1.txt", "lost+found"}},
    {"FlagsKeptForTheOwner", Disk::kExt4,
     Steps({[] { return Folder(kNobody, kNobody, 0755); }, [] { return Earlier(kNobody, kNobody, 0644); },
            [] { return Shell("chattr +d +A +s disk/1.txt"); }}),
     Runner::kUnprivileged, "disk/1", kMonth, "", "disk/1.txt", {"1.txt", "lost+found"}},
    // A write that fails half way through a rewrite in place gives back the
    // room reserved beyond the report's end.
    {"FailedWriteGivesBackTheReservation", Disk::kExt4,
     Steps({[] { return Earlier(0, 0, 0666, "twelve bytes"); }, [] { return Folder(0, 0, 0555); }}),
     Runner::kWriteFails, "disk/1", "31.12.2009", "I/O error 5 after drawing", "disk/1.txt", {"1.txt", "lost+found"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Places, PlaceTest, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& row) {
                           return std::string(row.param.name);
                         });

struct ChangeCase {
  const char* name;
  const char* change;  // a shell command run on the earlier report while the new one is written
  std::vector<std::string> names;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangeDuringRunTest : public testing::TestWithParam<ChangeCase> {};

// What someone changes about the report while a run writes it stays changed:
// the new report takes the change, or is written into the report itself.
TEST_P(ChangeDuringRunTest, IsKeptNotUndone) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  EXPECT_SCENARIO(OnDisk(Disk::kExt4, [&] {
    if (std::string failed = Earlier(0, 0, 0644); !failed.empty()) return failed;
    const std::string bytes = ReportOf("01.01.2000", kMonth);
    ReportFile report("disk/1.txt", bytes.size());
    report.Put(bytes);
    if (std::string failed = Shell(c.change); !failed.empty()) return failed;
    FileState expected = StateOf("disk/1.txt");
    expected.bytes = bytes;
    report.Commit();
    EXPECT_EQ_OR_RETURN(StateOf("disk/1.txt"), expected);
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("disk"), c.names);
    return std::string();
  }));
}

const std::vector<std::string> kReportOnExt4{"1.txt", "lost+found"};

// clang-format off
const ChangeCase kChangeCases[] = {
    {"PermissionsNarrowed", "chmod 600 disk/1.txt", kReportOnExt4},
    {"AccessListDeniesAUser", "setfacl -m u:1003:--- disk/1.txt", kReportOnExt4},
    {"AttributeSet", "setfattr -n user.note -v late disk/1.txt", kReportOnExt4},
    {"OwnerChanged", "chown 65534:65534 disk/1.txt", kReportOnExt4},
    {"FlagSet", "chattr +d disk/1.txt", kReportOnExt4},
    {"SecondNameMade", "ln disk/1.txt disk/other.txt", {"1.txt", "lost+found", "other.txt"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Changes, ChangeDuringRunTest, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& row) {
                           return std::string(row.param.name);
                         });

// A file system that tells no figures of its room (FAT32 through FUSE gives
// 0 blocks in all) has room nobody knows, not none: a new report is written,
// and an earlier one replaced, as anywhere.
TEST(ReportFile, RoomNotToldIsNoFullDisk) {
  TempDir dir;
  EXPECT_SCENARIO(OnDisk(Disk::kFat32, [] {
    struct statvfs disk = {};
    EXPECT_OR_RETURN(statvfs("disk", &disk) == 0);
    if (disk.f_blocks != 0) return std::string(kSkipped) + "this FAT tells its room";
    EXPECT_EQ_OR_RETURN(RunMessage("disk/1", "01.01.2000", kMonth), "");
    EXPECT_EQ_OR_RETURN(ReadFile("disk/1.txt"), ReportOf("01.01.2000", kMonth));
    EXPECT_EQ_OR_RETURN(RunMessage("disk/1", "01.01.2000", "28.02.2000"), "");
    EXPECT_EQ_OR_RETURN(ReadFile("disk/1.txt"), ReportOf("01.01.2000", "28.02.2000"));
    EXPECT_EQ_OR_RETURN(testing_support::NamesIn("disk"), kReportOnly);
    return std::string();
  }));
}

// While one run writes a report, a second is refused and never interleaves
// with it, in place or replacing; once the first is done the second may.
TEST(ReportFile, SecondWriterIsRefused) {
  TempDir dir;
  EXPECT_EQ(
      testing_support::AsUnprivilegedUser(dir,
                                          [] {
                                            fs::create_directories("ro");
                                            WriteFile("ro/1.txt", std::string(1000, 'x'));
                                            WriteFile("rw.txt", kEarlier);
                                            chmod("ro", 0555);
                                            for (const char* path : {"ro/1.txt", "rw.txt"}) {
                                              ReportFile first(path, 5);
                                              EXPECT_OR_RETURN(testing_support::ThrowsWithMessage<IoError>(
                                                  [&] { ReportFile second(path, 3); }, "File access denied"));
                                              first.Put("first");
                                              first.Commit();
                                              EXPECT_EQ_OR_RETURN(ReadFile(path), "first");
                                              ReportFile second(path, 3);
                                              second.Put("two");
                                              second.Commit();
                                              EXPECT_EQ_OR_RETURN(ReadFile(path), "two");
                                            }
                                            chmod("ro", 0755);
                                            return std::string();
                                          }),
      "");
}

}  // namespace
}  // namespace writer
