#pragma once

// What a failed native call means for the policy, and the small calls every
// step on Linux makes.

#include <sys/stat.h>

#include <cerrno>

#include "writer/linux/file_descriptor.hpp"
#include "writer/report_steps.hpp"

namespace writer::native {

using report_steps::Cause;
using report_steps::Failure;

/// Throws the IoError of `error`, a refusal of the program's own.
[[noreturn]] void Throw(int error);
/// Throws the IoError of errno, which `call` gave.
[[noreturn]] void ThrowErrno(const char* call);

/// Whether a call that failed with `error` is tried again: an interrupted
/// call, or one told to try again, a bounded number of times in a row, which
/// `retries` counts.
bool TryAgain(int error, int& retries) noexcept;

/// A full disk and a spent quota alike mean no room.
bool IsOutOfRoom(int error) noexcept;

/// What `call` failing with `error` means for the policy.
Failure FailureOf(const char* call, int error = errno) noexcept;

bool IsSticky(const struct stat& folder) noexcept;
bool SameFile(const struct stat& a, const struct stat& b) noexcept;

/// Others may read the file while this descriptor holds the lock, but no
/// second run writes it; false where it is held already.
bool Lock(int fd) noexcept;

FileDescriptor OpenOrThrow(int folder, const char* name, int flags);
struct stat StatOrThrow(int fd);

}  // namespace writer::native
