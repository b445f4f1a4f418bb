#include <windows.h>

#include <random>
#include <utility>

#include "chart/errors.hpp"
#include "chart/report_file.hpp"

namespace chart {
namespace {

constexpr std::size_t kMaxFileNameLength = 259;  // characters
// WriteFile counts bytes in a DWORD. A run hands over at most the buffer's
// megabyte at once, but a sink takes blocks of any length.
constexpr std::size_t kLargestWrite = std::numeric_limits<DWORD>::max();

[[noreturn]] void Throw(DWORD error) { throw IoError(static_cast<int>(error)); }
[[noreturn]] void ThrowLastError() { Throw(GetLastError()); }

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
std::wstring WideFrom(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) Throw(ERROR_INVALID_NAME);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      size);
  return wide;
}

// The full path of a file name, so that the report stays where it was typed
// to be, and ReplaceFileW, which under Wine takes only full paths, finds it.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) ThrowLastError();
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) ThrowLastError();
  full.resize(length);
  return full;
}

// Characters, not UTF-16 units: a surrogate pair is one.
std::size_t CharacterCount(const std::wstring& text) noexcept {
  std::size_t count = 0;
  for (const wchar_t unit : text) count += unit < 0xDC00 || unit > 0xDFFF;
  return count;
}

// A hidden name beside the report that says whose it is: ".1.txt.Xy3z9Q".
std::wstring StagingPath(const std::wstring& report) {
  constexpr std::wstring_view kLetters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t separator = report.find_last_of(L"\\/:");
  const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  std::wstring staging = report.substr(0, nameStart) + L"." + report.substr(nameStart) + L".";
  std::random_device random;
  for (int letter = 0; letter < 6; ++letter) staging += kLetters[random() % kLetters.size()];
  return staging;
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

}  // namespace

class ReportFile::Writer {
 public:
  Writer(const std::string& path, std::uint64_t size);
  ~Writer();
  void Put(std::string_view bytes);
  void Commit();

 private:
  std::wstring path_;
  std::wstring staging_;  // the new report's hidden name until it takes the report's place
  Handle earlier_;        // the earlier report, if any, shared only for reading
  Handle file_;           // the new report
  DWORD earlierAttributes_ = 0;
};

ReportFile::Writer::Writer(const std::string& path, std::uint64_t size) : path_(WideFrom(path)) {
  if (CharacterCount(path_) > kMaxFileNameLength) Throw(ERROR_PATH_NOT_FOUND);
  if (path_.find(L'\0') != std::wstring::npos || HasStreamColon(path_)) Throw(ERROR_INVALID_NAME);
  // A name that ends in a separator names a folder, not a report.
  if (path_.empty() || path_.ends_with(L'\\') || path_.ends_with(L'/')) Throw(ERROR_ACCESS_DENIED);
  path_ = FullPath(path_);

  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) ThrowLastError();
  } else {
    // A read-only report is refused, also for administrators.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) Throw(ERROR_ACCESS_DENIED);
    // Opened for writing, so that a read-only report is refused before
    // anything is drawn; others may read it meanwhile but not write it, and
    // sharing its deletion lets the new report take its place.
    earlier_ =
        Handle(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!earlier_) ThrowLastError();
    // Only a file on disk is a report, not a device under its name.
    if (GetFileType(earlier_.get()) != FILE_TYPE_DISK) Throw(ERROR_ACCESS_DENIED);
    // Taking the earlier report's place needs its deletion shared by every
    // handle on it: a reader that shares less is met now, before anything
    // is drawn, rather than after the whole report is written. Asked for
    // once only, so that readers which do not share deletion may still
    // open the report while it is written.
    if (!Handle(CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
      ThrowLastError();
    }
    earlierAttributes_ = attributes;
  }

  constexpr int kAttempts = 100;
  for (int attempt = 0; !file_; ++attempt) {
    staging_ = StagingPath(path_);
    file_ = Handle(CreateFileW(staging_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_ && (GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == kAttempts)) {
      staging_.clear();
      ThrowLastError();
    }
  }
  // Until it is complete the new report goes with its handle, so that even a
  // killed run leaves nothing beside the earlier report.
  SetDeleteOnClose(file_.get(), true);
  // The whole report's room at once: a full disk shows before the first
  // byte. A file system without reservations just fills the file as it comes.
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (size > 0 && SetFileInformationByHandle(file_.get(), FileAllocationInfo, &room, sizeof room) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) Throw(error);
  }
}

ReportFile::Writer::~Writer() {
  if (file_.Close() && !staging_.empty()) DeleteFileW(staging_.c_str());
}

void ReportFile::Writer::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestWrite));
    DWORD written = 0;
    if (WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) == 0) ThrowLastError();
    if (written == 0) Throw(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

void ReportFile::Writer::Commit() {
  if (FlushFileBuffers(file_.get()) == 0) ThrowLastError();
  if (!SetDeleteOnClose(file_.get(), false)) ThrowLastError();
  if (!file_.Close()) ThrowLastError();

  // ReplaceFileW keeps the earlier report's access list and creation time;
  // it needs the earlier report closed.
  const bool replacing = bool(earlier_);
  earlier_.Close();
  const bool placed = replacing ? ReplaceFileW(path_.c_str(), staging_.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                                : MoveFileExW(staging_.c_str(), path_.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!placed) {
    const DWORD error = GetLastError();
    DeleteFileW(staging_.c_str());
    staging_.clear();
    Throw(error);
  }
  staging_.clear();
  // Hidden until it has taken its place; then the earlier report's
  // attributes, or none for a new one, and marked for backup either way, as
  // a changed file is.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_TEMPORARY;
  const DWORD attributes = (replacing ? earlierAttributes_ & kSettable : 0) | FILE_ATTRIBUTE_ARCHIVE;
  if (SetFileAttributesW(path_.c_str(), attributes) == 0) ThrowLastError();
}

ReportFile::ReportFile(const std::string& path, std::uint64_t size, Staging)
    : writer_(std::make_unique<Writer>(path, size)) {}
ReportFile::~ReportFile() = default;
void ReportFile::Put(std::string_view bytes) { writer_->Put(bytes); }
void ReportFile::Commit() { writer_->Commit(); }

}  // namespace chart
