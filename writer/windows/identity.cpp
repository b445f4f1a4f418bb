#include "writer/windows/identity.hpp"

#include <aclapi.h>

#include <cstring>
#include <utility>

#include "writer/windows/calls.hpp"

namespace writer::native {
namespace {

// Whether reading or giving part of a file's identity failed with `error`
// because of what the file, its file system or this user is, rather than a
// fault of the moment, which says nothing about the file.
bool IsDefinite(DWORD error) noexcept {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_INVALID_PARAMETER;
}

Failure IdentityFailure(const char* call, DWORD error) noexcept {
  return {IsDefinite(error) ? Cause::kNoIdentity : Cause::kOther, call, static_cast<int>(error)};
}

// A security descriptor GetSecurityInfo made, freed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { LocalFree(descriptor_); }

  PSECURITY_DESCRIPTOR* out() noexcept { return &descriptor_; }
  PSECURITY_DESCRIPTOR get() const noexcept { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The file's access list as a self-relative descriptor's bytes; the error
// where it cannot be read.
DWORD AccessListOf(HANDLE file, std::vector<std::byte>& accessList) {
  Descriptor descriptor;
  const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      nullptr, nullptr, descriptor.out());
  if (error != ERROR_SUCCESS) return error;
  const DWORD length = GetSecurityDescriptorLength(descriptor.get());
  accessList.resize(length);
  std::memcpy(accessList.data(), descriptor.get(), length);
  return ERROR_SUCCESS;
}

// Whether the file at `path` has a stream beside its data (a zone
// identifier, say), which a copy would not have; a file system without
// streams has none.
bool HasOtherStreams(const std::wstring& path, DWORD& error) {
  error = ERROR_SUCCESS;
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE search = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD failed = GetLastError();
    if (failed != ERROR_HANDLE_EOF && !IsDefinite(failed)) error = failed;
    return false;
  }
  bool other = false;
  do {
    other = other || std::wstring_view(stream.cStreamName) != L"::$DATA";
  } while (!other && FindNextStreamW(search, &stream) != 0);
  FindClose(search);
  return other;
}

}  // namespace

// The creation time is given as far as the file system keeps one (Wine's
// Linux folders keep none), and tells nothing of who may do what.
bool Identity::operator==(const Identity& other) const noexcept {
  return attributes == other.attributes && accessList == other.accessList && beyondACopy == other.beyondACopy;
}

Failure IdentityOf(HANDLE file, const std::wstring& path, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file, &information) == 0)
    return IdentityFailure("GetFileInformationByHandle", GetLastError());
  identity.attributes = information.dwFileAttributes & kSettable;
  identity.created = information.ftCreationTime;
  if (const DWORD error = AccessListOf(file, identity.accessList); error != ERROR_SUCCESS)
    return IdentityFailure("GetSecurityInfo", error);
  DWORD error = ERROR_SUCCESS;
  const bool streams = HasOtherStreams(path, error);
  if (error != ERROR_SUCCESS) return IdentityFailure("FindFirstStreamW", error);
  identity.beyondACopy =
      streams || !OwnedByThisUser(file) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED)) != 0;
  return {};
}

Failure GiveIdentityTo(HANDLE copy, const Identity& identity) {
  if (identity.beyondACopy) return {Cause::kNoIdentity, "", ERROR_ACCESS_DENIED};
  SetFileTime(copy, &identity.created, nullptr, nullptr);
  // Of the rest, only the access list can differ for a file this run made.
  std::vector<std::byte> accessList;
  if (const DWORD error = AccessListOf(copy, accessList); error != ERROR_SUCCESS)
    return IdentityFailure("GetSecurityInfo", error);
  if (accessList == identity.accessList) return {};
  // The access list as the earlier report has it, protected from the
  // folder's or not as it was; what it inherits comes from the folder,
  // which the copy shares.
  auto* descriptor = const_cast<std::byte*>(identity.accessList.data());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision) == 0 ||
      GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) == 0) {
    return IdentityFailure("GetSecurityDescriptorDacl", GetLastError());
  }
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (const DWORD error = SetSecurityInfo(copy, SE_FILE_OBJECT, what, nullptr, nullptr,
                                          present != FALSE ? acl : nullptr, nullptr);
      error != ERROR_SUCCESS) {
    return IdentityFailure("SetSecurityInfo", error);
  }
  if (const DWORD error = AccessListOf(copy, accessList); error != ERROR_SUCCESS)
    return IdentityFailure("GetSecurityInfo", error);
  if (accessList != identity.accessList) return {Cause::kNoIdentity, "", ERROR_ACCESS_DENIED};
  return {};
}

bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  Descriptor descriptor;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      descriptor.out()) != ERROR_SUCCESS) {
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
  return own;
}

bool MayWrite(HANDLE file) {
  Descriptor descriptor;
  constexpr SECURITY_INFORMATION kWhat =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, kWhat, nullptr, nullptr, nullptr, nullptr, descriptor.out()) !=
      ERROR_SUCCESS) {
    return true;  // as far as can be told: writing will tell
  }
  bool may = true;
  HANDLE token = nullptr;
  HANDLE impersonation = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) != 0 &&
      DuplicateToken(token, SecurityImpersonation, &impersonation) != 0) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (AccessCheck(descriptor.get(), impersonation, FILE_WRITE_DATA, &mapping, &privileges, &privilegesSize,
                    &granted, &status) != 0) {
      may = status != FALSE;
    }
  }
  if (impersonation != nullptr) CloseHandle(impersonation);
  if (token != nullptr) CloseHandle(token);
  return may;
}

}  // namespace writer::native
