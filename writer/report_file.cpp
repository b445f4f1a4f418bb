#include "writer/report_file.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "writer/io_error.hpp"

namespace writer {
namespace {

using report_steps::Cause;
using report_steps::Failure;
using report_steps::IdentityNow;
using report_steps::kCodes;
using report_steps::Placed;

constexpr std::size_t kMaxFileNameLength = 259;  // characters
// A staging name is ".1.txt.tarvelo~" and letters drawn at random: a name
// no person types.
constexpr std::string_view kStagingTag = "tarvelo~";
constexpr std::size_t kStagingRandomLength = 8;
constexpr std::size_t kStagingSuffixLength = kStagingTag.size() + kStagingRandomLength;
constexpr std::string_view kStagingLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Virus scanners and indexers open a freshly closed or renamed file for a
// moment, and file servers give up their leases on request: a step that
// meets a file held is tried again after a pause, this often.
constexpr int kAttemptsWhileHeld = 10;
constexpr std::chrono::milliseconds kPauseWhileHeld{50};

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
  const std::size_t tagged = prefix.size() + kStagingTag.size();
  return name.size() == prefix.size() + kStagingSuffixLength && name[prefix.size() - 1] == '.' &&
         name.find_first_not_of(kStagingLetters, tagged) == std::string_view::npos &&
         steps.SameName(name.substr(0, tagged), std::string(prefix).append(kStagingTag));
}

// Whether a reservation failed for want of room, or for a file too large:
// any other failure is taken for a file system that keeps no reservations.
bool IsReservationRefused(Cause cause) noexcept {
  return cause == Cause::kNoRoom || cause == Cause::kTooLarge;
}

// Whether the earlier report may be rewritten in place where a copy beside
// it could not be made.
bool MayRewriteInstead(Cause cause) noexcept {
  return cause == Cause::kNoNewFile || cause == Cause::kNoRoom || cause == Cause::kNoIdentity;
}

// Whether the earlier report has to be rewritten in place to stay what it
// is: a replacement could be told apart from a report with other names, or
// mounted on its name, and would take the place of a link rather than of
// the file it leads to, or could not be told to match a report whose file
// system hides part of what it is; a folder that keeps its names keeps the
// earlier report too, and a sticky folder lets only some users rename over
// it. A
// report with no name left was removed as the run began: rewritten, its
// bytes would be seen by no one, so a copy takes the name where it is free.
bool MustStay(const report_steps::Earlier& earlier) noexcept {
  return earlier.names > 1 || earlier.ownMount || earlier.linked || earlier.identityHidden ||
         earlier.folderKeepsNames || earlier.othersMayNotReplace;
}

// `step` done, and done again after a pause while it meets a file another
// program holds, a few times at most; a file still held is refused.
template <typename Step>
Failure WhileHeld(report_steps::Steps& steps, Step step) {
  Failure failure = step();
  for (int attempt = 1; failure.cause == Cause::kHeld && attempt < kAttemptsWhileHeld; ++attempt) {
    steps.Pause(kPauseWhileHeld);
    failure = step();
  }
  if (failure.cause == Cause::kHeld) failure.code = kCodes.held;
  return failure;
}

// The platform's steps for `path`; a path longer than Windows takes, or
// with a NUL in it, names no report on any platform.
std::unique_ptr<report_steps::Steps> StepsFor(const std::string& path) {
  if (CharacterCount(path) > kMaxFileNameLength || path.find('\0') != std::string::npos) {
    throw IoError(kCodes.nameTooLong);
  }
  return report_steps::OpenSteps(path);
}

}  // namespace

void report_steps::Failure::Throw() const { throw IoError(code, call); }

ReportFile::ReportFile(const std::string& path, std::uint64_t size) : ReportFile(StepsFor(path), size) {}

ReportFile::ReportFile(std::unique_ptr<report_steps::Steps> steps, std::uint64_t size)
    : steps_(std::move(steps)), size_(size) {
  // A report past the file-size limit fails before anything, as no room
  // reserved would show it.
  if (size_ > steps_->LargestFile()) throw IoError(kCodes.tooLarge);
  if (const Failure failure = WhileHeld(*steps_, [this] { return steps_->OpenEarlier(earlier_); })) {
    failure.Throw();
  }
  stagingPrefix_ = StagingPrefix(steps_->Name());
  // What a killed run left beside the report goes now: a run can be killed
  // between naming its complete report and putting it in place. Only while
  // a report is under the name: where the name is free, what is left may be
  // the only report there is.
  if (earlier_.exists) {
    for (const std::string& name : steps_->FolderNames()) {
      if (IsStagingName(*steps_, name, stagingPrefix_)) steps_->RemoveIfAbandoned(name);
    }
  }

  if (!earlier_.exists || !MustStay(earlier_)) {
    if (earlier_.exists) {
      if (const Failure failure = WhileHeld(*steps_, [this] { return steps_->ClaimEarlier(); }))
        failure.Throw();
    }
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
  name += kStagingTag;
  for (std::size_t i = 0; i < kStagingRandomLength; ++i) name += kStagingLetters[letter(random)];
  return name;
}

Failure ReportFile::CreateStaging() {
  Failure failure = steps_->CreateUnnamedStaging();
  if (failure.cause != Cause::kUnsupported) return failure;
  // A folder that keeps its names could not lose a named staging file again.
  if (earlier_.folderKeepsNames) return {Cause::kNoNewFile, "", kCodes.accessDenied};
  for (int attempt = 0; attempt < report_steps::kStagingAttempts; ++attempt) {
    stagingName_ = NewStagingName();
    failure = steps_->CreateStaging(stagingName_);
    if (failure.cause != Cause::kNameTaken) break;
  }
  if (failure) stagingName_.clear();
  return failure;
}

Failure ReportFile::ReserveStaging() {
  // The whole report's room at once: a full disk shows before the first
  // byte, and the file system lays the report out in one piece. Without
  // reservations the free space tells whether a copy would fit.
  const Failure failure = steps_->ReserveStaging(size_);
  if (!failure || IsReservationRefused(failure.cause)) return failure;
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
  if (growth == 0) return;
  // Without reservations the free space just checked stands for one.
  if (const Failure failure = steps_->ReserveInPlace(growth); IsReservationRefused(failure.cause))
    failure.Throw();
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
      // A fault of the moment is no reason to write into the earlier report.
      const Failure failure = steps_->GiveIdentity();
      if (failure && failure.cause != Cause::kNoIdentity) failure.Throw();
      now = failure ? IdentityNow::kMustStay : IdentityNow::kSame;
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
      PutInPlace(earlier_.exists && now != IdentityNow::kGone);
    }
  }
  // Lets the next run have the report at once.
  steps_.reset();
}

Failure ReportFile::NameStaging() {
  if (!stagingName_.empty()) return {};
  Failure failure;
  for (int attempt = 0; attempt < report_steps::kStagingAttempts; ++attempt) {
    const std::string name = NewStagingName();
    failure = steps_->NameStaging(name);
    if (!failure) stagingName_ = name;
    if (failure.cause != Cause::kNameTaken) break;
  }
  return failure;
}

// Puts the complete new report under the report's name, in place of the
// earlier one where `replace`. Each round takes the step that leads on from
// where the files are, and then looks where they are now: a program holding
// a file for a moment (a scanner, an indexer) is waited for, a few rounds
// at most, and a file another program moved or removed meanwhile is met
// where it is now. A step that fails otherwise, leaving the files where
// they were, ends the put.
void ReportFile::PutInPlace(bool replace) {
  steps_->KeepStaging();
  // A name taken meanwhile (another run's report, say) stays, and the run
  // is refused.
  const Failure refused{Cause::kOther, "", kCodes.accessDenied};
  Placed placed = replace ? Placed::kEarlier : Placed::kNothing;
  Failure failure = refused;  // the last step's that failed
  for (int round = 0; round < kAttemptsWhileHeld; ++round) {
    Failure step;
    switch (placed) {
      case Placed::kNew:  // a replace went through after all
        return Settle();
      case Placed::kEarlier:
        step = NameStaging();
        if (!step) step = steps_->Replace();
        if (!step) return Settle();
        break;
      case Placed::kNothing:
        step = steps_->TakeFreeName();
        if (!step) return Settle();
        if (step.cause == Cause::kNameTaken) step = refused;
        break;
      case Placed::kOther:
        step = refused;
        break;
    }
    if (step) failure = step;
    if (step.cause == Cause::kHeld) steps_->Pause(kPauseWhileHeld);
    const Placed now = steps_->Where();
    const bool stuck = step && step.cause != Cause::kHeld && now == placed;
    placed = now;
    if (stuck) break;
  }
  // A replace that went through in the last round went through.
  if (placed == Placed::kNew) return Settle();
  // The new report goes only where a report is under the name: else it may
  // be all there is, and it stays hidden beside the free name.
  if ((placed == Placed::kEarlier || placed == Placed::kOther) && !stagingName_.empty()) {
    steps_->RemoveHidden(stagingName_);
  }
  // A file still held after every round is refused as one held at the start.
  if (failure.cause == Cause::kHeld) failure.code = kCodes.held;
  failure.Throw();
}

void ReportFile::Settle() {
  // The report is in place and its bytes durable: only a name that may not
  // be on disk, or a report left hidden, fails the run now.
  if (const Failure failure = steps_->Settle(); failure && failure.cause != Cause::kUnsupported) {
    failure.Throw();
  }
}

}  // namespace writer
