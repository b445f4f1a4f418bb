// The report file's native steps on Windows: a hidden staging file deleted
// with its handle until it is complete, ReplaceFileW, and share modes in
// place of locks.

#include <aclapi.h>
#include <windows.h>

#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/io_error.hpp"
#include "writer/report_steps.hpp"

namespace writer {

namespace report_steps {

const Codes kCodes = {ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_FILE_TOO_LARGE,
                      ERROR_SHARING_VIOLATION};

}  // namespace report_steps

namespace {

using report_steps::Cause;
using report_steps::Failure;
using report_steps::IdentityNow;
using report_steps::Placed;

// Without longPathAware in its manifest, a program's paths end at MAX_PATH,
// and so do those of the programs that open its reports.
constexpr std::size_t kLongestPath = MAX_PATH - 1;  // characters
// WriteFile counts bytes in a DWORD. A run hands over at most the buffer's
// megabyte at once, but a sink takes blocks of any length.
constexpr std::size_t kLargestWrite = std::numeric_limits<DWORD>::max();
constexpr DWORD kCopyBlock = 1 << 20;
// The attributes a report may have that SetFileAttributesW can give.
constexpr DWORD kSettable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_TEMPORARY;

[[noreturn]] void Throw(DWORD error, const char* call = "") { throw IoError(static_cast<int>(error), call); }
[[noreturn]] void ThrowLastError(const char* call) { Throw(GetLastError(), call); }

// What `call` failing with `error` means for the policy.
Failure FailureOf(const char* call, DWORD error = GetLastError()) noexcept {
  Cause cause = Cause::kOther;
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) cause = Cause::kNameTaken;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) cause = Cause::kNoNewFile;
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) cause = Cause::kNoRoom;
  if (error == ERROR_FILE_TOO_LARGE) cause = Cause::kTooLarge;
  // What a program holding a file for a moment makes a rename or a replace
  // fail with.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
      error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    cause = Cause::kHeld;
  }
  return {cause, call, static_cast<int>(error)};
}

// An open file handle, closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() { Close(); }

  HANDLE get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

  /// Closes it now; false when closing failed.
  bool Close() noexcept {
    return handle_ == INVALID_HANDLE_VALUE || CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// File names are Unicode: the field's text, through the wide functions.
std::wstring WideFrom(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) Throw(ERROR_INVALID_NAME);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      size);
  return wide;
}

std::string Utf8From(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

// The full path of a file name, so that the report stays where it was typed
// to be, and ReplaceFileW, which under Wine takes only full paths, finds it.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) ThrowLastError("GetFullPathNameW");
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) ThrowLastError("GetFullPathNameW");
  full.resize(length);
  return full;
}

// The same path, exempt from MAX_PATH: a staging name is a few characters
// longer than the report's.
std::wstring ExtendedPath(const std::wstring& full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Characters, not UTF-16 units: a surrogate pair is one.
std::size_t CharacterCount(const std::wstring& text) noexcept {
  std::size_t count = 0;
  for (const wchar_t unit : text) count += unit < 0xDC00 || unit > 0xDFFF;
  return count;
}

// Whether a colon stands anywhere but right after the drive letter ("C:"
// or "\\?\C:"): on NTFS it names a stream of another file.
bool HasStreamColon(const std::wstring& path) noexcept {
  const std::size_t drive = path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") ? 4 : 0;
  for (std::size_t colon = path.find(L':'); colon != std::wstring::npos; colon = path.find(L':', colon + 1)) {
    const wchar_t letter = colon == drive + 1 ? path[drive] : L'\0';
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return true;
  }
  return false;
}

// Whether the file goes when its last handle is closed.
bool SetDeleteOnClose(HANDLE file, bool deleted) noexcept {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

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

bool SetAllocation(HANDLE file, std::uint64_t size) noexcept {
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room) != 0;
}

std::uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) == 0) ThrowLastError("GetFileSizeEx");
  return static_cast<std::uint64_t>(size.QuadPart);
}

BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0) ThrowLastError("GetFileInformationByHandle");
  return information;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The path the open file or folder has on its volume; empty where that
// cannot be told.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring final(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < final.size()) {
      final.resize(length);
      return final;
    }
    final.resize(length + 1);
  }
  return {};
}

// Whether the report's own name in `folder` leads straight to the open
// file, not through a link: Wine shows no reparse point where a Unix link
// stands, but the file's final path then ends elsewhere than in its
// folder's. Links on the way to the folder (a redirected Documents, a
// junction, a subst or mapped drive) lead to the folder itself, and
// replacing the report through them replaces the report.
bool NamedBy(HANDLE file, const std::wstring& folder, std::wstring_view name) {
  const Handle folderHandle(CreateFileW(folder.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folderHandle) return true;  // as far as can be told
  std::wstring expected = FinalPathOf(folderHandle.get());
  const std::wstring final = FinalPathOf(file);
  if (expected.empty() || final.empty()) return true;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(final.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether this process's user owns the open file.
bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool own = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    own = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0 &&
          EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, owner) != 0;
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return own;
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
  void WriteInPlace() override { target_ = earlier_.get(); }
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
  Failure Replace(const std::string& backup) override;
  Failure MoveBack(const std::string& backup) override;
  Placed Where(const std::string& backup) override;
  void RemoveHidden(const std::string& name) override;
  void Pause(std::chrono::milliseconds pause) override { Sleep(static_cast<DWORD>(pause.count())); }
  Failure Settle() override;

 private:
  // Whether `path` names the file `information` tells of.
  bool Names(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& information) const;

  std::wstring path_;    // the report's full path, exempt from MAX_PATH
  std::wstring folder_;  // its folder's, ending in a separator
  std::string name_;
  Handle earlier_;  // the earlier report, if any, shared only for reading
  BY_HANDLE_FILE_INFORMATION earlierInformation_{};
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
  // Opened for writing, so that a report that cannot be written is refused
  // before anything is drawn; others may read it meanwhile but not write
  // it, and sharing its deletion lets the new report take its place. A link
  // is followed to the file it names.
  earlier_ =
      Handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!earlier_) {
    const Failure failure = FailureOf("CreateFileW");
    if (failure.cause == Cause::kHeld) return failure;
    failure.Throw();
  }
  // Only a file on disk is a report, not a device under its name.
  if (GetFileType(earlier_.get()) != FILE_TYPE_DISK) Throw(ERROR_ACCESS_DENIED);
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
  // a marked file that can be opened alone was left by a killed run.
  const Handle file(CreateFileW((folder_ + WideFrom(name)).c_str(),
                                DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information) == 0 || information.nNumberOfLinks != 1 ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !CarriesTheMarkOfARun(information) || !OwnedByThisUser(file.get())) {
    return;
  }
  SetDeleteOnClose(file.get(), true);
}

Failure WindowsSteps::CreateStaging(const std::string& name) {
  stagingPath_ = folder_ + WideFrom(name);
  staging_ =
      Handle(CreateFileW(stagingPath_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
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
  // ReplaceFileW gives the new report the earlier one's access list, owner
  // and creation time as it replaces it; its attributes follow it then.
  const BY_HANDLE_FILE_INFORMATION now = InformationOf(earlier_.get());
  earlierAttributes_ = now.dwFileAttributes & kSettable;
  earlierInformation_ = now;
  return {};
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
  const BY_HANDLE_FILE_INFORMATION now = InformationOf(earlier_.get());
  if (now.nNumberOfLinks != 1) return IdentityNow::kMustStay;
  return (now.dwFileAttributes & kSettable) == earlierAttributes_ ? IdentityNow::kSame
                                                                  : IdentityNow::kChanged;
}

void WindowsSteps::CopyIntoEarlier(std::uint64_t length) {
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
  if (!staging_.Close()) ThrowLastError("CloseHandle");
  // ReplaceFileW needs the earlier report closed.
  earlier_.Close();
  // Hidden until complete; now the earlier report's attributes, or none for
  // a new one, and marked for backup either way, as a changed file is.
  if (SetFileAttributesW(stagingPath_.c_str(), earlierAttributes_ | FILE_ATTRIBUTE_ARCHIVE) == 0)
    ThrowLastError("SetFileAttributesW");
}

Failure WindowsSteps::TakeFreeName() {
  if (MoveFileExW(stagingPath_.c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return {};
  return FailureOf("MoveFileExW");
}

Failure WindowsSteps::Replace(const std::string& backup) {
  // The earlier report goes to `backup` for a moment, so that wherever
  // ReplaceFileW stops, every file is under a name this run knows.
  const std::wstring backupPath = folder_ + WideFrom(backup);
  if (ReplaceFileW(path_.c_str(), stagingPath_.c_str(), backupPath.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr) == 0) {
    return FailureOf("ReplaceFileW");
  }
  DeleteFileW(backupPath.c_str());  // the earlier report; a later run removes it where this fails
  return {};
}

Failure WindowsSteps::MoveBack(const std::string& backup) {
  if (MoveFileExW((folder_ + WideFrom(backup)).c_str(), path_.c_str(), MOVEFILE_WRITE_THROUGH) != 0)
    return {};
  return FailureOf("MoveFileExW");
}

bool WindowsSteps::Names(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& information) const {
  // Asking only for attributes meets no share mode.
  const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION now{};
  return file && GetFileInformationByHandle(file.get(), &now) != 0 && SameFile(now, information);
}

Placed WindowsSteps::Where(const std::string& backup) {
  if (Names(path_, earlierInformation_)) return Placed::kEarlier;
  if (Names(path_, stagingInformation_)) return Placed::kNew;
  if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) return Placed::kOther;
  if (Names(folder_ + WideFrom(backup), earlierInformation_)) return Placed::kAside;
  return Placed::kNothing;
}

void WindowsSteps::RemoveHidden(const std::string& name) { DeleteFileW((folder_ + WideFrom(name)).c_str()); }

Failure WindowsSteps::Settle() {
  // Every move wrote through, so the name is durable. ReplaceFileW gives
  // the new report the earlier one's attributes, and with them a cleared
  // archive bit: it is set again, so that backup tools see the report
  // changed. A report in place stays so where that fails. Its times are
  // the run's, no longer the mark it had while it could be left over.
  if (const Handle report(CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      report) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SetTimes(report.get(), now);
  }
  if (SetFileAttributesW(path_.c_str(), earlierAttributes_ | FILE_ATTRIBUTE_ARCHIVE) == 0)
    return {Cause::kUnsupported, "SetFileAttributesW", static_cast<int>(GetLastError())};
  return {};
}

}  // namespace

std::unique_ptr<report_steps::Steps> report_steps::OpenSteps(const std::string& path) {
  std::wstring wide = WideFrom(path);
  if (HasStreamColon(wide)) Throw(ERROR_INVALID_NAME);
  // A name that ends in a separator names a folder, not a report.
  if (wide.empty() || wide.ends_with(L'\\') || wide.ends_with(L'/')) Throw(ERROR_ACCESS_DENIED);
  wide = FullPath(wide);
  // Windows makes a device's name (CON, NUL, COM1 and the others, in any
  // folder, with any extension) the device's own path, \\.\NAME, with no
  // folder after it: no report.
  constexpr std::wstring_view kDevices = L"\\\\.\\";
  if (wide.starts_with(kDevices) && wide.find_first_of(L"\\/", kDevices.size()) == std::wstring::npos) {
    Throw(ERROR_ACCESS_DENIED);
  }
  if (CharacterCount(wide) > kLongestPath) Throw(ERROR_PATH_NOT_FOUND);
  return std::make_unique<WindowsSteps>(wide);
}

}  // namespace writer
