// The report file's native steps on Windows: a hidden staging file deleted
// with its handle until it is complete, one rename that replaces the
// earlier report whole or not at all, and share modes and a lock beyond the
// end in place of Linux's locks.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/io_error.hpp"
#include "writer/report_steps.hpp"
#include "writer/windows/calls.hpp"
#include "writer/windows/identity.hpp"
#include "writer/windows/path.hpp"

namespace writer {

namespace report_steps {

const Codes kCodes = {ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_FILE_TOO_LARGE,
                      ERROR_SHARING_VIOLATION};

}  // namespace report_steps

namespace native {
namespace {

using report_steps::IdentityNow;
using report_steps::Placed;

// WriteFile counts bytes in a DWORD. A run hands over at most the buffer's
// megabyte at once, but a sink takes blocks of any length.
constexpr std::size_t kLargestWrite = std::numeric_limits<DWORD>::max();
constexpr DWORD kCopyBlock = 1 << 20;

// FILETIME counts 100 ns from 1601, Unix time seconds from 1970.
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t UnixSecondsOf(FILETIME time) noexcept {
  const std::uint64_t units = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(units / kFileTimeUnitsPerSecond) -
         static_cast<std::int64_t>(kSecondsFrom1601To1970);
}

// Gives the file its last access and change: the mark of a run, or now.
// Where the file system keeps neither as set, a leftover stays beside the
// report.
void SetTimes(HANDLE file, FILETIME time) noexcept { SetFileTime(file, nullptr, &time, &time); }

void MarkAsARuns(HANDLE file) noexcept {
  const std::uint64_t units =
      (static_cast<std::uint64_t>(report_steps::kMadeByARun) + kSecondsFrom1601To1970) *
      kFileTimeUnitsPerSecond;
  SetTimes(file, FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)});
}

// Whether the file carries the mark of a run: reading may change its last
// access.
bool CarriesTheMarkOfARun(const BY_HANDLE_FILE_INFORMATION& information) noexcept {
  return report_steps::CarriesTheMarkOfARun(UnixSecondsOf(information.ftLastAccessTime)) ||
         report_steps::CarriesTheMarkOfARun(UnixSecondsOf(information.ftLastWriteTime));
}

// FileRenameInfoEx and its flags, from Windows 10 1607 on; MinGW-w64's
// headers may not have them yet.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Holds the one byte a run locks on the earlier report, far beyond any end,
// so that a second run on it is refused while readers read on.
bool LockAgainstOtherRuns(HANDLE file) noexcept {
  OVERLAPPED beyond{};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond) != 0;
}

// Whether a program other than this run has the file at `path` open: a
// rename cannot replace such a file, even one that shares its deletion.
bool OpenElsewhere(const std::wstring& path) {
  const Handle alone(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !alone && GetLastError() == ERROR_SHARING_VIOLATION;
}

class WindowsSteps final : public report_steps::Steps {
 public:
  explicit WindowsSteps(const std::wstring& full);
  ~WindowsSteps() override { DiscardStaging(); }

  const std::string& Name() const override { return name_; }
  std::uint64_t LargestFile() override { return std::numeric_limits<std::uint64_t>::max(); }
  Failure OpenEarlier(report_steps::Earlier& earlier) override;
  std::vector<std::string> FolderNames() override;
  void RemoveIfAbandoned(const std::string& name) override;
  Failure ClaimEarlier() override;
  Failure CreateUnnamedStaging() override { return {Cause::kUnsupported, "", ERROR_NOT_SUPPORTED}; }
  Failure CreateStaging(const std::string& name) override;
  Failure GiveIdentity() override;
  Failure ReserveStaging(std::uint64_t size) override;
  void DiscardStaging() noexcept override { staging_.Close(); }
  void WriteInPlace() override {
    OpenEarlierForWriting();
    target_ = earlier_.get();
  }
  std::uint64_t FreeSpace() override;
  Failure ReserveInPlace(std::uint64_t growth) override;
  void GiveBackReservation() noexcept override;
  void Write(std::string_view bytes) override;
  void Finish(std::uint64_t length) override;
  bool SameName(std::string_view a, std::string_view b) const override;
  IdentityNow CheckIdentity() override;
  void CopyIntoEarlier(std::uint64_t length) override;
  void KeepStaging() override;
  // The new report has its hidden name from the start.
  Failure NameStaging(const std::string&) override { return {}; }
  Failure TakeFreeName() override;
  Failure Replace() override;
  Placed Where() override;
  void RemoveHidden(const std::string& name) override;
  void Pause(std::chrono::milliseconds pause) override { Sleep(static_cast<DWORD>(pause.count())); }
  Failure Settle() override;

 private:
  // Whether `path` names the file `information` tells of.
  bool Names(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& information) const;
  // The earlier report, open for writing from now on.
  void OpenEarlierForWriting();
  // Gives the new report the report's name, in place of the earlier one
  // where `replace`.
  Failure Rename(bool replace);
  // The same through the new report's handle, with POSIX semantics;
  // kUnsupported where Windows or the file system has none.
  Failure RenameByHandle();

  std::wstring path_;    // the report's full path, exempt from MAX_PATH
  std::wstring folder_;  // its folder's, ending in a separator
  std::string name_;
  Handle earlier_;  // the earlier report, if any, shared only for reading
  bool earlierWritable_ = false;
  BY_HANDLE_FILE_INFORMATION earlierInformation_{};
  Identity earlierIdentity_;     // as the copy was given it
  DWORD earlierAttributes_ = 0;  // as the new report will take them
  Handle staging_;               // the new report until it takes the report's place
  std::wstring stagingPath_;
  BY_HANDLE_FILE_INFORMATION stagingInformation_{};
  HANDLE target_ = INVALID_HANDLE_VALUE;  // what is written: the staging file or the earlier report
  std::uint64_t earlierSize_ = 0;
  bool reserved_ = false;
};

WindowsSteps::WindowsSteps(const std::wstring& full) : path_(ExtendedPath(full)) {
  const std::size_t separator = path_.find_last_of(L"\\/");
  folder_ = path_.substr(0, separator + 1);
  name_ = Utf8From(std::wstring_view(path_).substr(separator + 1));
}

Failure WindowsSteps::OpenEarlier(report_steps::Earlier& earlier) {
  earlier = {};
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) ThrowLastError("GetFileAttributesW");
    return {};
  }
  // A read-only report is refused, also for administrators.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) Throw(ERROR_ACCESS_DENIED);
  // Opened for reading only, as a replace needs it: others may read it
  // meanwhile but not write it, and sharing its deletion lets the new
  // report take its place. A second run meets the lock. A link is followed
  // to the file it names.
  earlier_ = Handle(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!earlier_ || !LockAgainstOtherRuns(earlier_.get())) {
    const Failure failure = FailureOf(earlier_ ? "LockFileEx" : "CreateFileW");
    earlier_.Close();
    if (failure.cause == Cause::kHeld) return failure;
    failure.Throw();
  }
  // Only a file on disk is a report, not a device under its name.
  if (GetFileType(earlier_.get()) != FILE_TYPE_DISK) Throw(ERROR_ACCESS_DENIED);
  // A report this user may not write is refused before anything is drawn,
  // as a rewrite in place would be, though a replace could delete it.
  if (!MayWrite(earlier_.get())) Throw(ERROR_ACCESS_DENIED);
  // The new report takes the name as the folder spells it, not as typed.
  WIN32_FIND_DATAW found{};
  if (const HANDLE search =
          FindFirstFileExW(path_.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
      search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    path_ = folder_ + found.cFileName;
    name_ = Utf8From(found.cFileName);
  }
  earlierInformation_ = InformationOf(earlier_.get());
  earlierSize_ = SizeOf(earlier_.get());
  earlier.exists = true;
  earlier.size = earlierSize_;
  earlier.names = earlierInformation_.nNumberOfLinks;
  earlier.linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                   !NamedBy(earlier_.get(), folder_, std::wstring_view(path_).substr(folder_.size()));
  // NTFS and FAT overwrite a file's clusters where they are.
  earlier.overwriteNeedsRoom = false;
  return {};
}

void WindowsSteps::OpenEarlierForWriting() {
  if (earlierWritable_) return;
  // Its own read handle shares no writing: it goes first, and the lock with it.
  earlier_.Close();
  earlier_ =
      Handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!earlier_) ThrowLastError("CreateFileW");
  if (!SameFile(InformationOf(earlier_.get()), earlierInformation_)) Throw(ERROR_ACCESS_DENIED);
  if (!LockAgainstOtherRuns(earlier_.get())) ThrowLastError("LockFileEx");
  earlierWritable_ = true;
}

Failure WindowsSteps::ClaimEarlier() {
  // Taking the earlier report's place needs its deletion shared by every
  // handle on it: a reader that shares less is met now, before anything is
  // drawn, rather than after the whole report is written. Asked for once
  // only, so that readers which do not share deletion may still open the
  // report while it is written.
  if (!Handle(CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    return FailureOf("CreateFileW");
  }
  return {};
}

std::vector<std::string> WindowsSteps::FolderNames() {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW((folder_ + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(Utf8From(found.cFileName));
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return names;
}

bool WindowsSteps::SameName(std::string_view a, std::string_view b) const {
  // NTFS compares names by their upper-case letters, as CompareStringOrdinal
  // does without case.
  const std::wstring wideA = WideFrom(a);
  const std::wstring wideB = WideFrom(b);
  return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                              static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

void WindowsSteps::RemoveIfAbandoned(const std::string& name) {
  // A live run holds its staging file open without sharing its deletion, so
  // a marked file that can be opened alone was left by a killed run; so was
  // an empty one, killed as it was made, before it went with its handle.
  const Handle file(CreateFileW((folder_ + WideFrom(name)).c_str(),
                                DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information) == 0 || information.nNumberOfLinks != 1 ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !(CarriesTheMarkOfARun(information) ||
        (information.nFileSizeHigh == 0 && information.nFileSizeLow == 0)) ||
      !OwnedByThisUser(file.get())) {
    return;
  }
  SetDeleteOnClose(file.get(), true);
}

Failure WindowsSteps::CreateStaging(const std::string& name) {
  stagingPath_ = folder_ + WideFrom(name);
  // Given the earlier report's access list, where it has one of its own.
  staging_ = Handle(CreateFileW(stagingPath_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                                FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!staging_) return FailureOf("CreateFileW");
  // Until it is complete the new report goes with its handle, so that even a
  // killed run leaves nothing beside the earlier report.
  if (!SetDeleteOnClose(staging_.get(), true)) return FailureOf("SetFileInformationByHandle");
  if (GetFileInformationByHandle(staging_.get(), &stagingInformation_) == 0)
    return FailureOf("GetFileInformationByHandle");
  target_ = staging_.get();
  return {};
}

Failure WindowsSteps::GiveIdentity() {
  // The rename keeps what the copy has, so the copy has the earlier
  // report's creation time and access list first; its attributes follow
  // as it stops being hidden.
  earlierInformation_ = InformationOf(earlier_.get());
  if (const Failure failure = IdentityOf(earlier_.get(), path_, earlierIdentity_)) return failure;
  earlierAttributes_ = earlierIdentity_.attributes;
  return GiveIdentityTo(staging_.get(), earlierIdentity_);
}

Failure WindowsSteps::ReserveStaging(std::uint64_t size) {
  if (SetAllocation(staging_.get(), size)) return {};
  return FailureOf("SetFileInformationByHandle");
}

std::uint64_t WindowsSteps::FreeSpace() {
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(folder_.c_str(), &available, nullptr, nullptr) == 0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return available.QuadPart;
}

Failure WindowsSteps::ReserveInPlace(std::uint64_t growth) {
  // The allocation may reach beyond the end: the report keeps its length
  // until it is written.
  OpenEarlierForWriting();
  reserved_ = true;
  if (SetAllocation(earlier_.get(), earlierSize_ + growth)) return {};
  return FailureOf("SetFileInformationByHandle");
}

void WindowsSteps::GiveBackReservation() noexcept {
  LARGE_INTEGER size{};
  if (reserved_ && GetFileSizeEx(earlier_.get(), &size) != 0) {
    SetAllocation(earlier_.get(), static_cast<std::uint64_t>(size.QuadPart));
  }
}

void WindowsSteps::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestWrite));
    DWORD written = 0;
    if (WriteFile(target_, bytes.data(), chunk, &written, nullptr) == 0) ThrowLastError("WriteFile");
    if (written == 0) Throw(ERROR_DISK_FULL, "WriteFile");
    bytes.remove_prefix(written);
  }
}

void WindowsSteps::Finish(std::uint64_t length) {
  if (SizeOf(target_) != length || reserved_) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    if (SetFilePointerEx(target_, end, nullptr, FILE_BEGIN) == 0) ThrowLastError("SetFilePointerEx");
    if (SetEndOfFile(target_) == 0) ThrowLastError("SetEndOfFile");
    // The room reserved beyond the end goes with it.
    if (reserved_) SetAllocation(target_, length);
  }
  if (FlushFileBuffers(target_) == 0) ThrowLastError("FlushFileBuffers");
}

IdentityNow WindowsSteps::CheckIdentity() {
  // Removed, or another file under its name now (renamed over it: the
  // earlier report shares its deletion).
  if (!Names(path_, earlierInformation_)) return IdentityNow::kGone;
  if (InformationOf(earlier_.get()).nNumberOfLinks != 1) return IdentityNow::kMustStay;
  Identity now;
  if (const Failure failure = IdentityOf(earlier_.get(), path_, now)) {
    // What it hides now is its own; a fault of the moment fails the run.
    if (failure.cause != Cause::kNoIdentity) failure.Throw();
    return IdentityNow::kMustStay;
  }
  return now == earlierIdentity_ ? IdentityNow::kSame : IdentityNow::kChanged;
}

void WindowsSteps::CopyIntoEarlier(std::uint64_t length) {
  OpenEarlierForWriting();
  target_ = earlier_.get();
  LARGE_INTEGER start{};
  if (SetFilePointerEx(staging_.get(), start, nullptr, FILE_BEGIN) == 0 ||
      SetFilePointerEx(target_, start, nullptr, FILE_BEGIN) == 0) {
    ThrowLastError("SetFilePointerEx");
  }
  std::vector<char> block(kCopyBlock);
  for (std::uint64_t done = 0; done < length;) {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(block.size(), length - done));
    if (ReadFile(staging_.get(), block.data(), wanted, &got, nullptr) == 0) ThrowLastError("ReadFile");
    if (got == 0) Throw(ERROR_HANDLE_EOF, "ReadFile");
    Write(std::string_view(block.data(), got));
    done += got;
  }
  Finish(length);
}

void WindowsSteps::KeepStaging() {
  // Until now the new report went with its handle; from now on it may be
  // left beside the report.
  MarkAsARuns(staging_.get());
  if (!SetDeleteOnClose(staging_.get(), false)) ThrowLastError("SetFileInformationByHandle");
  // Hidden until complete; now the earlier report's attributes, or none for
  // a new one, and marked for backup either way, as a changed file is.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = earlierAttributes_ | FILE_ATTRIBUTE_ARCHIVE;
  if (SetFileInformationByHandle(staging_.get(), FileBasicInfo, &basic, sizeof basic) == 0)
    ThrowLastError("SetFileInformationByHandle");
  // A rename cannot replace a file this run has open.
  earlier_.Close();
}

Failure WindowsSteps::Rename(bool replace) {
  // Renamed through its own handle, which shares neither writing nor
  // deletion, no scanner can hold the new report meanwhile; and with POSIX
  // semantics (NTFS, from Windows 10 1607) the rename replaces the earlier
  // report even while a viewer that shares its deletion has it open.
  if (replace && staging_) {
    const Failure failure = RenameByHandle();
    if (!failure) return {};
    if (failure.cause != Cause::kUnsupported) return failure;
  }
  // Elsewhere, by name, with the handle closed: a file open anywhere then
  // keeps the rename from replacing it.
  if (!staging_.Close()) ThrowLastError("CloseHandle");
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(stagingPath_.c_str(), path_.c_str(), flags) != 0) return {};
  Failure failure = FailureOf("MoveFileExW");
  // A program holding the earlier report open (a viewer, a scanner) makes
  // the rename say "access denied", as a refusal would.
  if (replace && failure.code == ERROR_ACCESS_DENIED && OpenElsewhere(path_)) failure.cause = Cause::kHeld;
  return failure;
}

Failure WindowsSteps::RenameByHandle() {
  const std::size_t nameBytes = path_.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, path_.data(), nameBytes);
  if (SetFileInformationByHandle(staging_.get(), kFileRenameInfoEx, rename,
                                 static_cast<DWORD>(buffer.size())) == 0) {
    const DWORD error = GetLastError();
    // Older Windows, other file systems and Wine know no such rename.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
      return {Cause::kUnsupported, "SetFileInformationByHandle", static_cast<int>(error)};
    return FailureOf("SetFileInformationByHandle", error);
  }
  // Written through, as MoveFileExW's MOVEFILE_WRITE_THROUGH does it.
  if (FlushFileBuffers(staging_.get()) == 0) ThrowLastError("FlushFileBuffers");
  staging_.Close();
  return {};
}

Failure WindowsSteps::TakeFreeName() { return Rename(false); }

Failure WindowsSteps::Replace() {
  // One rename, written through: the name holds the earlier report until
  // it holds the new one.
  return Rename(true);
}

bool WindowsSteps::Names(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& information) const {
  // Asking only for attributes meets no share mode.
  const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION now{};
  return file && GetFileInformationByHandle(file.get(), &now) != 0 && SameFile(now, information);
}

Placed WindowsSteps::Where() {
  if (Names(path_, earlierInformation_)) return Placed::kEarlier;
  if (Names(path_, stagingInformation_)) return Placed::kNew;
  if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return Placed::kOther;
  return Placed::kNothing;
}

void WindowsSteps::RemoveHidden(const std::string& name) {
  // The new report's own handle shares no deletion.
  staging_.Close();
  DeleteFileW((folder_ + WideFrom(name)).c_str());
}

Failure WindowsSteps::Settle() {
  // The rename wrote through, so the name is durable. Its times are the
  // run's, no longer the mark it had while it could be left over.
  if (const Handle report(CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      report) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SetTimes(report.get(), now);
  }
  // The report took its attributes before the rename, but Wine 10 keeps a
  // hidden file's attribute in its leading dot alone, which the rename
  // drops: they are given again. A report in place stays so where that fails.
  if (SetFileAttributesW(path_.c_str(), earlierAttributes_ | FILE_ATTRIBUTE_ARCHIVE) == 0)
    return {Cause::kUnsupported, "SetFileAttributesW", static_cast<int>(GetLastError())};
  return {};
}

}  // namespace
}  // namespace native

std::unique_ptr<report_steps::Steps> report_steps::OpenSteps(const std::string& path) {
  return std::make_unique<native::WindowsSteps>(native::ReportPath(path));
}

}  // namespace writer
