#include "chart/report_file.hpp"

#include <algorithm>
#include <random>
#include <utility>

#include "chart/errors.hpp"

namespace chart {
namespace {

using report_steps::Cause;
using report_steps::Failure;
using report_steps::IdentityNow;
using report_steps::kCodes;

constexpr std::size_t kMaxFileNameLength = 259;  // characters
constexpr std::size_t kStagingSuffixLength = 6;
constexpr std::string_view kStagingLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::size_t CharacterCount(std::string_view utf8) noexcept {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// What every staging name of the report `name` starts with: ".1.txt.", the
// report's name cut short where need be, so that a staging name is never
// longer than a folder takes even when the report's name is as long.
std::string StagingPrefix(std::string_view name) {
  constexpr std::size_t kRoom = report_steps::kLongestName - kStagingSuffixLength - 2;
  std::size_t keep = std::min(name.size(), kRoom);
  // Cut before a whole character.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string prefix(1, '.');
  prefix.append(name.substr(0, keep));
  prefix.push_back('.');
  return prefix;
}

// Whether `name` is a staging name with `prefix`, as the folder compares
// names. The prefix ends in a dot, so a name with a dot there is cut
// between whole characters.
bool IsStagingName(const report_steps::Steps& steps, std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kStagingSuffixLength && name[prefix.size() - 1] == '.' &&
         name.find_first_not_of(kStagingLetters, prefix.size()) == std::string_view::npos &&
         steps.SameName(name.substr(0, prefix.size()), prefix);
}

// Whether the earlier report may be rewritten in place where a copy beside
// it could not be made.
bool MayRewriteInstead(Cause cause) noexcept {
  return cause == Cause::kNoNewFile || cause == Cause::kNoRoom || cause == Cause::kNoIdentity;
}

// Whether the earlier report has to be rewritten in place to stay what it
// is: a replacement could be told apart from a report with other names, or
// mounted on its name, and would take the place of a link rather than of
// the file it leads to; a folder that keeps its names keeps the earlier
// report too, and a sticky folder lets only some users rename over it. A
// report with no name left was removed as the run began: rewritten, its
// bytes would be seen by no one, so a copy takes the name where it is free.
bool MustStay(const report_steps::Earlier& earlier) noexcept {
  return earlier.names > 1 || earlier.ownMount || earlier.linked || earlier.folderKeepsNames ||
         earlier.othersMayNotReplace;
}

// The platform's steps for `path`; a path longer than Windows takes, or
// with a NUL in it, names no report on any platform.
std::unique_ptr<report_steps::Steps> StepsFor(const std::string& path, std::uint64_t size) {
  if (CharacterCount(path) > kMaxFileNameLength || path.find('\0') != std::string::npos) {
    throw IoError(kCodes.nameTooLong);
  }
  return report_steps::OpenSteps(path, size);
}

}  // namespace

void report_steps::Failure::Throw() const { throw IoError(code, call); }

ReportFile::ReportFile(const std::string& path, std::uint64_t size)
    : ReportFile(StepsFor(path, size), size) {}

ReportFile::ReportFile(std::unique_ptr<report_steps::Steps> steps, std::uint64_t size)
    : steps_(std::move(steps)), size_(size) {
  earlier_ = steps_->OpenEarlier();
  stagingPrefix_ = StagingPrefix(steps_->Name());
  // What a killed run left beside the report goes now: a run can be killed
  // between naming its complete report and putting it in place.
  for (const std::string& name : steps_->FolderNames()) {
    if (IsStagingName(*steps_, name, stagingPrefix_)) steps_->RemoveIfAbandoned(name);
  }

  if (!earlier_.exists || !MustStay(earlier_)) {
    if (earlier_.exists) steps_->ClaimEarlier();
    Failure failure = CreateStaging();
    if (!failure && earlier_.exists) failure = steps_->GiveIdentity();
    if (!failure && size_ > 0) failure = ReserveStaging();
    if (!failure) return;
    steps_->DiscardStaging();
    if (!earlier_.exists || !MayRewriteInstead(failure.cause)) failure.Throw();
  }
  try {
    RewriteInPlace();
  } catch (...) {
    steps_->GiveBackReservation();
    throw;
  }
}

ReportFile::~ReportFile() {
  if (!steps_) return;  // committed
  if (inPlace_) steps_->GiveBackReservation();
  steps_->DiscardStaging();
}

std::string ReportFile::NewStagingName() const {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, kStagingLetters.size() - 1);
  std::string name = stagingPrefix_;
  for (std::size_t i = 0; i < kStagingSuffixLength; ++i) name += kStagingLetters[letter(random)];
  return name;
}

Failure ReportFile::CreateStaging() {
  Failure failure = steps_->CreateUnnamedStaging();
  if (failure.cause != Cause::kUnsupported) return failure;
  // A folder that keeps its names could not lose a named staging file again.
  if (earlier_.folderKeepsNames) return {Cause::kNoNewFile, "", kCodes.accessDenied};
  for (int attempt = 0; attempt < report_steps::kStagingAttempts; ++attempt) {
    failure = steps_->CreateStaging(NewStagingName());
    if (failure.cause != Cause::kNameTaken) break;
  }
  return failure;
}

Failure ReportFile::ReserveStaging() {
  // The whole report's room at once: a full disk shows before the first
  // byte, and the file system lays the report out in one piece. Without
  // reservations the free space tells whether a copy would fit.
  const Failure failure = steps_->ReserveStaging(size_);
  if (failure.cause != Cause::kUnsupported) return failure;
  if (steps_->FreeSpace() < size_) return {Cause::kNoRoom, "", kCodes.diskFull};
  return {};
}

void ReportFile::RewriteInPlace() {
  steps_->WriteInPlace();
  ReserveInPlace();
}

// The room the report needs beyond the earlier one's, before a byte of the
// earlier report changes.
void ReportFile::ReserveInPlace() {
  inPlace_ = true;
  const std::uint64_t growth = size_ > earlier_.size ? size_ - earlier_.size : 0;
  // Where overwriting takes new room, the whole report has to fit beside
  // the earlier one's blocks; elsewhere only what it grows by. Checked
  // before touching the file: without reservations nothing else would
  // stop a full disk half way, and some file systems keep the bookkeeping
  // of a failed reservation even once it is given back.
  const std::uint64_t needed = earlier_.overwriteNeedsRoom ? size_ : growth;
  if (needed > 0 && steps_->FreeSpace() < needed) throw IoError(kCodes.diskFull);
  if (growth > 0) steps_->ReserveInPlace(growth);
}

void ReportFile::Put(std::string_view bytes) {
  steps_->Write(bytes);
  written_ += bytes.size();
}

void ReportFile::Commit() {
  steps_->Finish(written_);
  if (!inPlace_) {
    // Whatever changed about the earlier report while the copy was written
    // (its permissions, access list, owner, flags) is given to the copy, not
    // undone by it; where that cannot be, as for a new name of the earlier
    // report, the copy's bytes go into the earlier report itself.
    IdentityNow now = earlier_.exists ? steps_->CheckIdentity() : IdentityNow::kSame;
    if (now == IdentityNow::kChanged) {
      now = steps_->GiveIdentity() ? IdentityNow::kMustStay : IdentityNow::kSame;
      if (now == IdentityNow::kSame) steps_->Finish(written_);
    }
    if (now == IdentityNow::kMustStay) {
      size_ = written_;
      ReserveInPlace();
      steps_->CopyIntoEarlier(written_);
      steps_->DiscardStaging();
    } else {
      // The new report replaces the earlier one only while that is under
      // the name; otherwise it takes the name only where that is free, and
      // what took it meanwhile (another run's report, say) stays.
      steps_->PutInPlace([this] { return NewStagingName(); }, earlier_.exists && now != IdentityNow::kGone);
    }
  }
  // Lets the next run have the report at once.
  steps_.reset();
}

}  // namespace chart
