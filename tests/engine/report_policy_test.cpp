// The report writer's choices, on every platform: steps that replay what a
// run finds and how each of its calls goes, and the calls the writer makes
// from that, in order, with the message a failed run shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writer/io_error.hpp"
#include "writer/report_file.hpp"
#include "writer/report_steps.hpp"

namespace writer {
namespace {

using report_steps::Cause;
using report_steps::Earlier;
using report_steps::Failure;
using report_steps::IdentityNow;
using report_steps::kCodes;
using report_steps::Placed;

constexpr std::uint64_t kSize = 100;        // the new report's bytes
constexpr std::uint64_t kEarlierSize = 60;  // the earlier report's
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
constexpr int kCode = 9001;  // a native error code no platform names
const std::string kFailed = "I/O error 9001";
// How many staging names a run tries before it gives up.
constexpr int kStagingNamesTried = 100;

Earlier AnEarlier() {
  Earlier earlier;
  earlier.exists = true;
  earlier.size = kEarlierSize;
  return earlier;
}

// What the steps find, and how each call goes. Where a list gives the call
// by call outcomes, its last one stands for every later call.
struct Script {
  std::uint64_t largestFile = kUnlimited;
  Earlier earlier;
  std::vector<Failure> open;        // OpenEarlier
  std::vector<Failure> claim;       // ClaimEarlier
  std::vector<std::string> folder;  // the names beside the report
  bool caseBlind = false;           // the folder's names are the same in any letter case
  Failure unnamed;                  // CreateUnnamedStaging
  std::string name = "r.txt";       // the report's name in its folder
  std::vector<Failure> named;       // CreateStaging, call by call; succeeds after these
  Failure identity;                 // GiveIdentity, at the start
  Failure identityAgain;            // GiveIdentity, at the commit
  Failure reserve;                  // ReserveStaging
  Failure reserveInPlace;           // ReserveInPlace
  std::uint64_t freeSpace = kUnlimited;
  IdentityNow now = IdentityNow::kSame;  // CheckIdentity
  std::vector<Failure> nameStaging;      // NameStaging
  std::vector<Failure> replace;          // Replace
  std::vector<Failure> takeFreeName;     // TakeFreeName
  std::vector<Placed> where;             // Where; kEarlier where none is given
  Failure settle;                        // Settle
};

Script NewReport() { return {}; }

Script EarlierReport() {
  Script script;
  script.earlier = AnEarlier();
  return script;
}

// What a run did: the writer's calls in order, the staging names it chose,
// and the message it failed with (empty where it succeeded).
struct Outcome {
  std::vector<std::string> calls;
  std::vector<std::string> stagingNames;
  std::string error;
};

class ScriptedSteps final : public report_steps::Steps {
 public:
  ScriptedSteps(Script script, Outcome& outcome)
      : script_(std::move(script)), outcome_(outcome), name_(script_.name) {}

  const std::string& Name() const override { return name_; }
  std::uint64_t LargestFile() override { return Logged("LargestFile", script_.largestFile); }
  Failure OpenEarlier(Earlier& earlier) override {
    earlier = script_.earlier;
    return Logged("OpenEarlier", Next(script_.open, opens_));
  }
  std::vector<std::string> FolderNames() override { return Logged("FolderNames", script_.folder); }
  bool SameName(std::string_view a, std::string_view b) const override {
    const auto fold = [this](char c) {
      return script_.caseBlind ? std::tolower(static_cast<unsigned char>(c)) : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return fold(x) == fold(y); });
  }
  void RemoveIfAbandoned(const std::string& name) override { Log("RemoveIfAbandoned " + name); }
  Failure ClaimEarlier() override { return Logged("ClaimEarlier", Next(script_.claim, claims_)); }
  Failure CreateUnnamedStaging() override { return Logged("CreateUnnamedStaging", script_.unnamed); }
  Failure CreateStaging(const std::string& name) override {
    outcome_.stagingNames.push_back(name);
    staging_ = name;
    const std::size_t call = created_++;
    return Logged("CreateStaging", call < script_.named.size() ? script_.named[call] : Failure{});
  }
  Failure GiveIdentity() override {
    return Logged("GiveIdentity",
                  std::exchange(givenIdentity_, true) ? script_.identityAgain : script_.identity);
  }
  Failure ReserveStaging(std::uint64_t size) override {
    return Logged(Call("ReserveStaging", size), script_.reserve);
  }
  void DiscardStaging() noexcept override { Log("DiscardStaging"); }
  void WriteInPlace() override { Log("WriteInPlace"); }
  std::uint64_t FreeSpace() override { return Logged("FreeSpace", script_.freeSpace); }
  Failure ReserveInPlace(std::uint64_t growth) override {
    return Logged(Call("ReserveInPlace", growth), script_.reserveInPlace);
  }
  void GiveBackReservation() noexcept override { Log("GiveBackReservation"); }
  void Write(std::string_view bytes) override { Log(Call("Write", bytes.size())); }
  void Finish(std::uint64_t length) override { Log(Call("Finish", length)); }
  IdentityNow CheckIdentity() override { return Logged("CheckIdentity", script_.now); }
  void CopyIntoEarlier(std::uint64_t length) override { Log(Call("CopyIntoEarlier", length)); }
  void KeepStaging() override { Log("KeepStaging"); }
  Failure NameStaging(const std::string& name) override {
    outcome_.stagingNames.push_back(name);
    staging_ = name;
    return Logged("NameStaging", Next(script_.nameStaging, namings_));
  }
  Failure TakeFreeName() override {
    return Logged("TakeFreeName", Next(script_.takeFreeName, takeFreeNames_));
  }
  Failure Replace() override { return Logged("Replace", Next(script_.replace, replaces_)); }
  Placed Where() override {
    return Logged("Where", script_.where.empty() ? Placed::kEarlier : Next(script_.where, wheres_));
  }
  // Named by what the writer gave the name to.
  void RemoveHidden(const std::string& name) override {
    Log(name == staging_ ? "RemoveHidden staging" : "RemoveHidden " + name);
  }
  void Pause(std::chrono::milliseconds pause) override { Log(Call("Pause", pause.count())); }
  Failure Settle() override { return Logged("Settle", script_.settle); }

 private:
  template <typename Result>
  static Result Next(const std::vector<Result>& results, std::size_t& call) {
    if (results.empty()) return {};
    return results[std::min(call++, results.size() - 1)];
  }
  static std::string Call(const char* call, std::uint64_t number) {
    return call + (" " + std::to_string(number));
  }
  void Log(std::string call) { outcome_.calls.push_back(std::move(call)); }
  template <typename Result>
  Result Logged(std::string call, Result result) {
    Log(std::move(call));
    return result;
  }

  Script script_;
  Outcome& outcome_;
  std::string name_;
  std::size_t created_ = 0;
  bool givenIdentity_ = false;
  std::size_t opens_ = 0;
  std::size_t claims_ = 0;
  std::size_t namings_ = 0;
  std::size_t replaces_ = 0;
  std::size_t takeFreeNames_ = 0;
  std::size_t wheres_ = 0;
  std::string staging_;  // the new report's hidden name
};

// A whole run of a `size`-byte report through `script`: opened, written,
// committed; the writer is gone, and has cleaned up, by the end.
Outcome RunReport(Script script, std::uint64_t size = kSize) {
  Outcome outcome;
  try {
    ReportFile report(std::make_unique<ScriptedSteps>(std::move(script), outcome), size);
    report.Put(std::string(size, 'x'));
    report.Commit();
  } catch (const IoError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

struct Row {
  const char* name;
  Script script;
  std::uint64_t size;
  std::string calls;  // after those every run starts with, separated by ", "
  std::string error;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::string kDiskFull = IoError(kCodes.diskFull).what();
const std::string kTooLargeMessage = IoError(kCodes.tooLarge).what();
const std::string kHeldMessage = IoError(kCodes.held).what();
const std::string kAccessDenied = IoError(kCodes.accessDenied).what();

const Failure kUnsupported{Cause::kUnsupported, "call", kCode};
const Failure kNameTaken{Cause::kNameTaken, "call", kCode};
const Failure kNoNewFile{Cause::kNoNewFile, "call", kCode};
const Failure kNoRoom{Cause::kNoRoom, "call", kCode};
const Failure kNoIdentity{Cause::kNoIdentity, "call", kCode};
const Failure kTooLarge{Cause::kTooLarge, "call", kCode};
const Failure kHeld{Cause::kHeld, "call", kCode};
const Failure kOther{Cause::kOther, "call", kCode};

template <typename Change>
Script With(Script script, Change change) {
  change(script);
  return script;
}

// `call` `times` times over, separated by ", ".
std::string Repeated(const std::string& call, int times) {
  std::string calls;
  for (int i = 0; i < times; ++i) calls += (i > 0 ? ", " : "") + call;
  return calls;
}

const std::string kEveryNameTaken = Repeated("CreateStaging", kStagingNamesTried);
// A copy of the earlier report made and written, up to the check of what
// happened to the earlier one meanwhile.
const std::string kCopied =
    "ClaimEarlier, CreateUnnamedStaging, GiveIdentity, ReserveStaging 100, Write 100, Finish 100, "
    "CheckIdentity";
const std::string kRewritten = "WriteInPlace, FreeSpace, ReserveInPlace 40, Write 100, Finish 100";
// The complete copy put in place, under a free name or over the earlier report.
const std::string kTakesFreeName = "KeepStaging, TakeFreeName, Settle";
const std::string kReplaces = "KeepStaging, NameStaging, Replace, Settle";
// A replace that met a program holding a file, the first time.
const std::string kHeldOnce = kCopied + ", KeepStaging, NameStaging, Replace, Pause 50, Where";
// Another round of a put.
const std::string kRound = "Pause 50, Where";

// clang-format off
const Row kRows[] = {
    // A new report.
    {"NewReportWithoutAName", NewReport(), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, " + kTakesFreeName, ""},
    {"NewReportBesideItUnderAFreeName",
     With(NewReport(), [](Script& s) { s.unnamed = kUnsupported; s.named = {kNameTaken, kNameTaken}; }), kSize,
     "CreateUnnamedStaging, CreateStaging, CreateStaging, CreateStaging, ReserveStaging 100, Write 100, Finish 100, " +
         kTakesFreeName, ""},
    {"NewReportEmptyReservesNothing", NewReport(), 0,
     "CreateUnnamedStaging, Write 0, Finish 0, " + kTakesFreeName, ""},
    {"NewReportWhereNoStagingNameIsFree",
     With(NewReport(), [](Script& s) {
       s.unnamed = kUnsupported;
       s.named.assign(kStagingNamesTried, kNameTaken);
     }), kSize,
     "CreateUnnamedStaging, " + kEveryNameTaken + ", DiscardStaging", kFailed},
    {"NewReportWhereOnlyTheLastStagingNameIsFree",
     With(NewReport(), [](Script& s) {
       s.unnamed = kUnsupported;
       s.named.assign(kStagingNamesTried - 1, kNameTaken);
     }), kSize,
     "CreateUnnamedStaging, " + kEveryNameTaken + ", ReserveStaging 100, Write 100, Finish 100, " + kTakesFreeName,
     ""},
    {"NewReportWhoseNamedCopyFailsOtherwise",  // a read-only folder on a disk without unnamed files
     With(NewReport(), [](Script& s) { s.unnamed = kUnsupported; s.named = {kNoNewFile}; }), kSize,
     "CreateUnnamedStaging, CreateStaging, DiscardStaging", kFailed},
    {"NewReportInAFolderThatTakesNoFile", With(NewReport(), [](Script& s) { s.unnamed = kNoNewFile; }), kSize,
     "CreateUnnamedStaging, DiscardStaging", kFailed},
    {"NewReportInAFolderThatKeepsItsNames",
     With(NewReport(), [](Script& s) { s.earlier.folderKeepsNames = true; s.unnamed = kUnsupported; }), kSize,
     "CreateUnnamedStaging, DiscardStaging", kAccessDenied},
    {"NewReportWithoutRoom", With(NewReport(), [](Script& s) { s.reserve = kNoRoom; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, DiscardStaging", kFailed},
    {"NewReportWithoutReservationsFitting",
     With(NewReport(), [](Script& s) { s.reserve = kUnsupported; s.freeSpace = kSize; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, FreeSpace, Write 100, Finish 100, " + kTakesFreeName, ""},
    {"NewReportWhoseReservationFailsOtherwise",
     With(NewReport(), [](Script& s) { s.reserve = kOther; s.freeSpace = kSize; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, FreeSpace, Write 100, Finish 100, " + kTakesFreeName, ""},
    {"NewReportTooLargeForTheFileSystem", With(NewReport(), [](Script& s) { s.reserve = kTooLarge; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, DiscardStaging", kFailed},
    {"NewReportAtTheFileSizeLimit", With(NewReport(), [](Script& s) { s.largestFile = kSize; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, " + kTakesFreeName, ""},
    {"NewReportPastTheFileSizeLimit", With(NewReport(), [](Script& s) { s.largestFile = kSize - 1; }), kSize,
     "", kTooLargeMessage},
    {"NewReportNameTakenMeanwhile", With(NewReport(), [](Script& s) {
       s.takeFreeName = {kNameTaken};
       s.where = {Placed::kOther};
     }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, KeepStaging, TakeFreeName, Where, Where, DiscardStaging",
     kAccessDenied},
    // A scanner opening the new report as it is closed.
    {"NewReportAfterAScannerLetGo", With(NewReport(), [](Script& s) {
       s.takeFreeName = {kHeld, kHeld, {}};
       s.where = {Placed::kNothing};
     }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, KeepStaging, TakeFreeName, " + kRound +
         ", TakeFreeName, " + kRound + ", TakeFreeName, Settle", ""},
    {"NewReportInAFolderThatCannotBeSynced", With(NewReport(), [](Script& s) { s.settle = kUnsupported; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, " + kTakesFreeName, ""},
    {"NewReportWhoseNameMayNotBeDurable", With(NewReport(), [](Script& s) { s.settle = kOther; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, Write 100, Finish 100, " + kTakesFreeName + ", DiscardStaging",
     kFailed},
    {"NewReportWithoutReservationsNotFitting",
     With(NewReport(), [](Script& s) { s.reserve = kUnsupported; s.freeSpace = kSize - 1; }), kSize,
     "CreateUnnamedStaging, ReserveStaging 100, FreeSpace, DiscardStaging", kDiskFull},

    // An earlier report that a copy replaces.
    {"EarlierHeldAsTheRunBeginsIsWaitedFor", With(EarlierReport(), [](Script& s) { s.open = {kHeld, kHeld, {}}; }),
     kSize, "Pause 50, OpenEarlier, Pause 50, OpenEarlier, FolderNames, " + kCopied + ", " + kReplaces, ""},
    {"EarlierHeldThroughoutIsRefused", With(EarlierReport(), [](Script& s) { s.open = {kHeld}; }), kSize,
     Repeated("Pause 50, OpenEarlier", 9), kHeldMessage},
    {"EarlierWhoseDeletionIsHeldIsWaitedFor",  // a scanner not sharing it
     With(EarlierReport(), [](Script& s) { s.claim = {kHeld, {}}; }), kSize,
     "ClaimEarlier, Pause 50, " + kCopied + ", " + kReplaces, ""},
    {"EarlierWhoseDeletionStaysHeldIsRefused", With(EarlierReport(), [](Script& s) { s.claim = {kHeld}; }), kSize,
     Repeated("ClaimEarlier, Pause 50", 9) + ", ClaimEarlier", kHeldMessage},
    {"EarlierReplaced", EarlierReport(), kSize, kCopied + ", " + kReplaces, ""},
    {"EarlierChangedMeanwhileItsIdentityGivenAgain",
     With(EarlierReport(), [](Script& s) { s.now = IdentityNow::kChanged; }), kSize,
     kCopied + ", GiveIdentity, Finish 100, " + kReplaces, ""},
    {"EarlierGoneMeanwhileItsNameOnlyTakenIfFree",
     With(EarlierReport(), [](Script& s) { s.now = IdentityNow::kGone; }), kSize,
     kCopied + ", " + kTakesFreeName, ""},
    // Removed between being found and being opened: not rewritten where no
    // one would see it, but copied and put under the name where that is free.
    {"EarlierWithNoNameLeft",
     With(EarlierReport(), [](Script& s) { s.earlier.names = 0; s.now = IdentityNow::kGone; }), kSize,
     kCopied + ", " + kTakesFreeName, ""},

    // An earlier report rewritten in place from the start.
    {"EarlierWithOtherNames", With(EarlierReport(), [](Script& s) { s.earlier.names = 2; }), kSize, kRewritten, ""},
    {"EarlierAMountOfItsOwn", With(EarlierReport(), [](Script& s) { s.earlier.ownMount = true; }), kSize,
     kRewritten, ""},
    {"EarlierALink", With(EarlierReport(), [](Script& s) { s.earlier.linked = true; }), kSize, kRewritten, ""},
    {"EarlierWhoseIdentityIsHidden", With(EarlierReport(), [](Script& s) { s.earlier.identityHidden = true; }),
     kSize, kRewritten, ""},
    {"EarlierInAFolderThatKeepsItsNames",
     With(EarlierReport(), [](Script& s) { s.earlier.folderKeepsNames = true; }), kSize, kRewritten, ""},
    {"EarlierOnlyItsOwnersMayReplace",
     With(EarlierReport(), [](Script& s) { s.earlier.othersMayNotReplace = true; }), kSize, kRewritten, ""},
    {"EarlierLongerNeedsNoRoom",
     With(EarlierReport(), [](Script& s) { s.earlier.names = 2; s.freeSpace = 0; }), kEarlierSize - 10,
     "WriteInPlace, Write 50, Finish 50", ""},
    {"EarlierInPlaceWithoutReservations",
     With(EarlierReport(), [](Script& s) { s.earlier.names = 2; s.reserveInPlace = kUnsupported; }), kSize,
     kRewritten, ""},
    {"EarlierInPlaceReservationRefused",
     With(EarlierReport(), [](Script& s) { s.earlier.names = 2; s.reserveInPlace = kNoRoom; }), kSize,
     "WriteInPlace, FreeSpace, ReserveInPlace 40, GiveBackReservation", kFailed},
    {"EarlierInPlaceWithoutRoomToGrow",
     With(EarlierReport(), [](Script& s) { s.earlier.names = 2; s.freeSpace = kSize - kEarlierSize - 1; }), kSize,
     "WriteInPlace, FreeSpace, GiveBackReservation", kDiskFull},
    {"EarlierCopyOnWriteNeedsRoomForAllOfIt",
     With(EarlierReport(), [](Script& s) {
       s.earlier.names = 2;
       s.earlier.overwriteNeedsRoom = true;
       s.freeSpace = kSize - 1;
     }), kSize,
     "WriteInPlace, FreeSpace, GiveBackReservation", kDiskFull},

    // An earlier report rewritten in place where no copy can be made.
    {"EarlierWhereTheFolderTakesNoFile", With(EarlierReport(), [](Script& s) { s.unnamed = kNoNewFile; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, DiscardStaging, " + kRewritten, ""},
    {"EarlierWhoseIdentityCannotBeCopied", With(EarlierReport(), [](Script& s) { s.identity = kNoIdentity; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, GiveIdentity, DiscardStaging, " + kRewritten, ""},
    {"EarlierWithoutRoomForACopy", With(EarlierReport(), [](Script& s) { s.reserve = kNoRoom; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, GiveIdentity, ReserveStaging 100, DiscardStaging, " + kRewritten, ""},
    {"EarlierAndAnyOtherFailureEndsTheRun", With(EarlierReport(), [](Script& s) { s.identity = kOther; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, GiveIdentity, DiscardStaging", kFailed},
    {"EarlierWhoseNamedCopyIsRefused",  // a read-only folder holding a writable report, on FAT
     With(EarlierReport(), [](Script& s) { s.unnamed = kUnsupported; s.named = {kNoNewFile}; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, CreateStaging, DiscardStaging, " + kRewritten, ""},
    {"EarlierWhoseNamedCopyFailsOtherwise",
     With(EarlierReport(), [](Script& s) { s.unnamed = kUnsupported; s.named = {kOther}; }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, CreateStaging, DiscardStaging", kFailed},
    {"EarlierWhereNoStagingNameIsFree",
     With(EarlierReport(), [](Script& s) {
       s.unnamed = kUnsupported;
       s.named.assign(kStagingNamesTried, kNameTaken);
     }), kSize,
     "ClaimEarlier, CreateUnnamedStaging, " + kEveryNameTaken + ", DiscardStaging", kFailed},

    // The copy finished, and the earlier report took another name meanwhile
    // or changed in a way the copy cannot follow: its bytes go into the
    // earlier report, once the room they need is reserved there.
    {"EarlierGotAnotherNameMeanwhile", With(EarlierReport(), [](Script& s) { s.now = IdentityNow::kMustStay; }),
     kSize, kCopied + ", FreeSpace, ReserveInPlace 40, CopyIntoEarlier 100, DiscardStaging", ""},
    {"EarlierChangedMeanwhileAndAFaultGivingItAgain",  // an I/O error: no reason to write into it
     With(EarlierReport(), [](Script& s) { s.now = IdentityNow::kChanged; s.identityAgain = kOther; }), kSize,
     kCopied + ", GiveIdentity, DiscardStaging", kFailed},
    {"EarlierChangedMeanwhileBeyondTheCopy",
     With(EarlierReport(), [](Script& s) { s.now = IdentityNow::kChanged; s.identityAgain = kNoIdentity; }), kSize,
     kCopied + ", GiveIdentity, FreeSpace, ReserveInPlace 40, CopyIntoEarlier 100, DiscardStaging", ""},
    // Putting the copy in place while a scanner or an indexer holds a file
    // for a moment, and where another program moved the files meanwhile.
    {"EarlierReplacedOnceTheScannerLetGo",
     With(EarlierReport(), [](Script& s) { s.replace = {kHeld, kHeld, {}}; }), kSize,
     kHeldOnce + ", Replace, " + kRound + ", Replace, Settle", ""},
    {"EarlierReplacedThoughTheReplaceFailed",
     With(EarlierReport(), [](Script& s) { s.replace = {kHeld}; s.where = {Placed::kNew}; }), kSize,
     kHeldOnce + ", Settle", ""},
    {"EarlierGoneTheCopyTakesTheName",  // removed by the replace, the copy not moved
     With(EarlierReport(), [](Script& s) { s.replace = {kHeld}; s.where = {Placed::kNothing}; }), kSize,
     kHeldOnce + ", TakeFreeName, Settle", ""},
    {"EarlierHeldThroughEveryRoundStaysAndTheCopyGoes",
     With(EarlierReport(), [](Script& s) { s.replace = {kHeld}; }), kSize,
     kHeldOnce + ", " + Repeated("Replace, " + kRound, 9) + ", RemoveHidden staging, DiscardStaging",
     kHeldMessage},
    {"EarlierReplacedInTheLastRound",  // the replace went through as the last wait ended
     With(EarlierReport(), [](Script& s) {
       s.replace = {kHeld};
       s.where.assign(9, Placed::kEarlier);
       s.where.push_back(Placed::kNew);
     }), kSize,
     kHeldOnce + ", " + Repeated("Replace, " + kRound, 9) + ", Settle", ""},
    {"EarlierRemovedAndTheCopyHeldStaysHidden",  // the name free: it may be all there is
     With(EarlierReport(), [](Script& s) {
       s.replace = {kHeld};
       s.where = {Placed::kNothing};
       s.takeFreeName = {kHeld};
     }), kSize,
     kHeldOnce + ", " + Repeated("TakeFreeName, " + kRound, 9) + ", DiscardStaging", kHeldMessage},
    {"EarlierNameTakenMeanwhileByAnotherFile",
     With(EarlierReport(), [](Script& s) { s.replace = {kHeld}; s.where = {Placed::kOther}; }), kSize,
     kHeldOnce + ", Where, RemoveHidden staging, DiscardStaging", kAccessDenied},
    {"EarlierRemovedMeanwhileTheCopyTakesTheName",
     With(EarlierReport(), [](Script& s) { s.replace = {kOther}; s.where = {Placed::kNothing}; }), kSize,
     kCopied + ", KeepStaging, NameStaging, Replace, Where, TakeFreeName, Settle", ""},
    // The unnamed copy given a hidden name just before it replaces the earlier report.
    {"EarlierStagingNameTakenAsItIsNamed",
     With(EarlierReport(), [](Script& s) { s.nameStaging = {kNameTaken, kNameTaken, {}}; }), kSize,
     kCopied + ", KeepStaging, NameStaging, NameStaging, NameStaging, Replace, Settle", ""},
    {"EarlierWhereNoStagingNameIsFreeAsItIsNamed",
     With(EarlierReport(), [](Script& s) { s.nameStaging = {kNameTaken}; }), kSize,
     kCopied + ", KeepStaging, " + Repeated("NameStaging", kStagingNamesTried) + ", Where, DiscardStaging",
     kFailed},
    {"EarlierStagingNamingFailsOtherwise", With(EarlierReport(), [](Script& s) { s.nameStaging = {kOther}; }),
     kSize, kCopied + ", KeepStaging, NameStaging, Where, DiscardStaging", kFailed},
    {"EarlierReplaceFailingOtherwise", With(EarlierReport(), [](Script& s) { s.replace = {kOther}; }), kSize,
     kCopied + ", KeepStaging, NameStaging, Replace, Where, RemoveHidden staging, DiscardStaging", kFailed},
    {"EarlierGotAnotherNameAndNoRoomIsLeft",
     With(EarlierReport(), [](Script& s) {
       s.now = IdentityNow::kMustStay;
       s.freeSpace = kSize - kEarlierSize - 1;
     }), kSize,
     kCopied + ", FreeSpace, GiveBackReservation, DiscardStaging", kDiskFull},
};
// clang-format on

// The calls of `outcome` after those every run starts with, as in a row:
// the size limit asked for, the earlier report opened, and the folder
// listed where there is one.
std::string CallsAfterTheStart(const Outcome& outcome) {
  std::size_t start = 0;
  for (const char* call : {"LargestFile", "OpenEarlier", "FolderNames"}) {
    if (start < outcome.calls.size() && outcome.calls[start] == call) ++start;
  }
  std::string calls;
  for (std::size_t i = start; i < outcome.calls.size(); ++i)
    calls += (i > start ? ", " : "") + outcome.calls[i];
  return calls;
}

class ReportPolicy : public testing::TestWithParam<Row> {};

TEST_P(ReportPolicy, TakesTheseSteps) {
  const Row& row = GetParam();
  const Outcome outcome = RunReport(row.script, row.size);
  EXPECT_EQ(outcome.error, row.error);
  EXPECT_EQ(CallsAfterTheStart(outcome), row.calls);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReportPolicy, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST(ReportPolicy, StagingNamesCarryTheReportsNameAndDiffer) {
  Script script = EarlierReport();
  script.unnamed = kUnsupported;
  script.named = {kNameTaken, kNameTaken};
  const Outcome outcome = RunReport(script);
  ASSERT_EQ(outcome.error, "");
  ASSERT_EQ(outcome.stagingNames.size(), 3u);
  for (const std::string& name : outcome.stagingNames) {
    EXPECT_EQ(name.substr(0, 15), ".r.txt.tarvelo~") << name;
    EXPECT_EQ(name.size(), 23u) << name;
  }
  std::vector<std::string> sorted = outcome.stagingNames;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// However long the report's name, in characters of any width, every staging
// name fits where the report's does (255 bytes), keeps the report's name up
// to a whole character, and loses no more of it than it must.
TEST(ReportPolicy, StagingNamesFitWhereverTheReportsNameDoes) {
  constexpr std::size_t kLongest = 255;  // bytes, as Linux's file systems count a name
  for (const std::string character : {"a", "\u0436", "\u20AC", "\U0001F600"}) {
    for (std::size_t length = 248; length <= kLongest; ++length) {
      std::string name;
      while (name.size() + character.size() + 4 <= length) name += character;
      name.insert(0, length - 4 - name.size(), 'x');
      name += ".txt";
      SCOPED_TRACE(std::to_string(length) + " bytes of " + std::to_string(character.size()) +
                   "-byte characters");
      Script script = EarlierReport();
      script.name = name;
      script.unnamed = kUnsupported;
      const Outcome outcome = RunReport(script);
      ASSERT_EQ(outcome.error, "");
      ASSERT_FALSE(outcome.stagingNames.empty());
      for (const std::string& staging : outcome.stagingNames) {
        EXPECT_LE(staging.size(), kLongest) << staging;
        // ".", as much of the name as fits, ".tarvelo~", eight letters or digits.
        const std::string_view kTagged = ".tarvelo~";
        ASSERT_GT(staging.size(), 18u);
        const std::string kept = staging.substr(1, staging.size() - 18);
        EXPECT_EQ(staging.front(), '.');
        EXPECT_EQ(staging.substr(staging.size() - 17, kTagged.size()), kTagged);
        EXPECT_TRUE(name.starts_with(kept)) << kept;
        const bool wholeCharacter =
            kept.size() == name.size() || (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80;
        EXPECT_TRUE(wholeCharacter) << kept.size() << " bytes kept";
        EXPECT_GE(staging.size() + character.size() - 1, std::min(kLongest, name.size() + 18));
      }
    }
  }
}

// What a killed run may have left beside the report goes, and nothing else:
// the names are compared as the folder compares them, and a name a person
// might give a copy of the report is never taken for a run's. Only while a
// report is under the name: where it is free, what is left may be all
// there is.
TEST(ReportPolicy, RemovesOnlyWhatRunsOfThisReportLeave) {
  const std::vector<std::string> folder = {
      ".r.txt.tarvelo~AbCd09xY",
      ".R.TXT.TARVELO~abcdefgh",
      "r.txt",
      ".r.txt.tarvelo~AbCd09x",
      ".r.txt.tarvelo~AbCd09x!",
      ".r.txt.tarvelo~AbCd09xYz",
      ".r.txt.tarvelo~",
      ".s.txt.tarvelo~AbCd09xY",
      "r.txt.tarvelo~AbCd09xY",
      ".r.txtxtarvelo~AbCd09xY",
      ".r.txt.tarvelo-AbCd09xY",
      // What a person names a copy, and the shape of an older version's leftovers.
      ".r.txt.backup",
      ".r.txt.edited",
      ".r.txt.old001",
      ".r.txt.Keep01",
      ".r.txt.AbCd09",
  };
  for (const bool caseBlind : {false, true}) {
    Script script = EarlierReport();
    script.folder = folder;
    script.caseBlind = caseBlind;
    std::vector<std::string> removed;
    for (const std::string& call : RunReport(script).calls) {
      if (call.starts_with("RemoveIfAbandoned ")) removed.push_back(call.substr(18));
    }
    std::vector<std::string> expected = {".r.txt.tarvelo~AbCd09xY"};
    if (caseBlind) expected.emplace_back(".R.TXT.TARVELO~abcdefgh");
    EXPECT_EQ(removed, expected) << (caseBlind ? "case-blind folder" : "case-sensitive folder");
  }
  Script script = NewReport();
  script.folder = folder;
  for (const std::string& call : RunReport(script).calls) EXPECT_FALSE(call.starts_with("Remove")) << call;
}

// A run that fails after the start leaves nothing of the new report: the
// copy is discarded, and room reserved in place given back.
TEST(ReportPolicy, AnUncommittedReportIsDiscarded) {
  for (const bool inPlace : {false, true}) {
    Script script = EarlierReport();
    script.earlier.names = inPlace ? 2 : 1;
    Outcome outcome;
    {
      ReportFile report(std::make_unique<ScriptedSteps>(script, outcome), kSize);
      outcome.calls.clear();
      report.Put("partial");
    }
    const std::vector<std::string>& calls = outcome.calls;
    const std::vector<std::string> expected =
        inPlace ? std::vector<std::string>{"Write 7", "GiveBackReservation", "DiscardStaging"}
                : std::vector<std::string>{"Write 7", "DiscardStaging"};
    EXPECT_EQ(calls, expected) << (inPlace ? "rewritten in place" : "a copy beside it");
  }
}

TEST(ReportPolicy, APathNoPlatformTakesIsRefusedFirst) {
  const std::string nameTooLong = IoError(kCodes.nameTooLong).what();
  for (const std::string& path : {std::string(260, 'a'), std::string("r\0.txt", 6)}) {
    try {
      ReportFile report(path, kSize);
      ADD_FAILURE() << "opened " << path.size() << " bytes";
    } catch (const IoError& error) {
      EXPECT_EQ(error.what(), nameTooLong);
      EXPECT_EQ(error.Call(), "");
    }
  }
}

}  // namespace
}  // namespace writer
