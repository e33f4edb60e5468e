/*
 * Turns a recorded file failure into one or two lines for the person at the terminal. AdviceFor
 * picks the remedy from the error, the operation and the file's role, and FailureWords fills
 * sentences with the name, the position and the system's text. The Tell functions give up early
 * when the terminal is not open and swallow whatever is thrown while lines are made or written. A
 * sentence is translated as a whole template before its values go in, so a translation can move
 * them. TellWhatFailed also empties the failure record, so one failure is told at most once.
 */
#include "copy/failure_words.h"

#include <utility>

#include "copy/block_file.h"
#include "copy/operation_words.h"
#include "copy/program_state.h"
#include "copy/word_template.h"
#include "rt/os_error.h"
#include "rt/runtime.h"
#include "rt/same_file.h"

namespace tolvane {
namespace {

// The Windows numbers of two failures only Windows itself reports.
constexpr OsError kErrorCrc = 23;
constexpr OsError kErrorLockViolation = 33;
constexpr OsError kErrorHandleDiskFull = 39;

// Each text is the English key handed to the translator, so a change here needs the same change in
// the catalogs. There is no default case, which lets a compiler that checks enum switches point
// out an Advice without a text. The callers sort out kNone beforehand, so its empty text is not
// translated.
const char* AdviceText(Advice advice) {
  switch (advice) {
    case Advice::kNone: return "";
    case Advice::kFreeSpace:
      return "Free some space on the destination's drive, then run the same command again: "
             "the copy goes on where it stopped.";
    case Advice::kReconnect:
      return "Reconnect the drive or the share, then run the same command again: the copy "
             "goes on where it stopped.";
    case Advice::kBadSector:
      return "The source could not be read there. If its drive is still attached, this is a "
             "bad sector, where every run will stop again: see \"Bad sectors\" in the README. "
             "Otherwise reconnect the drive and run the same command again.";
    case Advice::kCloseTheOther:
      return "Another program holds the file open and locked: close it, then run the same "
             "command again.";
    case Advice::kCreateTheFolder:
      return "The destination's folder does not exist: create it, or name another "
             "destination.";
    case Advice::kAllowWriting:
      return "The medium is write-protected: allow writing on it, then run the same command "
             "again.";
    case Advice::kCopyAnew:
      return "Run the same command again to copy anew.";
  }
  return "";
}

// The name or the system's text as the terminal may show it.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& byte : shown) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
    // below 0x20, and turn every letter outside ASCII into question marks. Newlines and tabs are
    // replaced too, which keeps the text on one line.
    const auto unit = static_cast<unsigned char>(byte);
    if (unit < 0x20 || unit == 0x7F) byte = '?';
  }
  return shown;
}

// A sentence starts with a capital: the words for an operation are lower case, for the
// middle of the status line.
std::string Capitalized(std::string line) {
  // Only ASCII letters change; a translation that starts with any other character stays as it is.
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') {
    line[0] = static_cast<char>(line[0] - 'a' + 'A');
  }
  return line;
}

std::string Translated(Platform& platform, const char* english) {
  return platform.TranslateText(english);
}

std::string CountText(std::int64_t count, const NumberFormat& format) {
  LineText text;
  AppendCount(text, count, format);
  // The string takes a copy, because the view points into the local `text`.
  return std::string(text.View());
}

void WriteLines(Runtime& rt, const FailureLines& lines) {
  rt.terminal.WriteLine(lines.what);
  if (!lines.advice.empty()) rt.terminal.WriteLine(lines.advice);
}

// The source and the destination are one file: the destination's open met the source's own
// lock (Linux) or sharing mode (Windows).
bool IsTheSourceItself(Runtime& rt, ProgramState& state, const FileFailure& failure) {
  // Only a failed open of the destination while the source is still open can mean this. The source
  // is identified by its handle, the destination by its name, since its open gave no handle. If
  // either look-up fails the answer is false, and the failure is told in the general words.
  if (failure.role != FileRole::kDestination || failure.operation != FileOperation::kOpening ||
      state.SourceFile.handle == kInvalidHandle) {
    return false;
  }
  FileIdentity source;
  FileIdentity dest;
  return rt.platform.GetHandleIdentity(state.SourceFile.handle, &source) == 0 &&
         rt.platform.GetFileIdentity(state.DestName, &dest) == 0 &&
         IsSameRegularFile(source, dest);
}

// Built from the state and not from a FileFailure, as no operation failed here. The position is
// the destination's end, which is how far the copy got.
FailureLines ShrankWords(Platform& platform, const ProgramState& state,
                         const NumberFormat& format) {
  return {FillIn(Translated(platform,
                            "The source \"{name}\" became shorter during the copy, at byte "
                            "{position}: a share that went away, or a file that another "
                            "program rewrote."),
                 {{"name", Shown(state.SourceName)},
                  {"position", CountText(state.destination.End(), format)}}),
          Translated(platform, AdviceText(Advice::kReconnect))};
}

}  // namespace

Advice AdviceFor(const FileFailure& failure) {
  // The same device error calls for different advice by what was going on: kErrorCrc gives
  // kBadSector while reading the source, but kReconnect while writing the destination.
  const bool reading_the_source =
      failure.role == FileRole::kSource && failure.operation == FileOperation::kReading;
  switch (failure.error) {
    case kErrorDiskFull:
    case kErrorHandleDiskFull:
      return Advice::kFreeSpace;
    case kErrorWriteProtect:
      return Advice::kAllowWriting;
    case kErrorSharingViolation:
    case kErrorLockViolation:
      return Advice::kCloseTheOther;
    // A destination is created where it is missing: only its folder can be (Linux says
    // ENOENT, Windows ERROR_PATH_NOT_FOUND).
    case kErrorPathNotFound:
    case kErrorFileNotFound:
      // Must be tested before the role: a look-up asks whether a file that was already open still
      // has its name, so "not found" means the name is gone, not that a folder is missing.
      if (failure.operation == FileOperation::kLookingUp) return Advice::kCopyAnew;
      return failure.role == FileRole::kDestination &&
                     failure.operation == FileOperation::kOpening
                 ? Advice::kCreateTheFolder
                 : Advice::kNone;
    // These mean the drive or the share is out of reach, whatever the operation or the file.
    case kErrorNotReady:
    case kErrorBadNetPath:
    case kErrorNetNameDeleted:
    case kErrorBadNetName:
    case kErrorSemTimeout:
    case kErrorDeviceNotConnected:
      return Advice::kReconnect;
    case kErrorIoDevice:
    case kErrorReadFault:
    case kErrorWriteFault:
    case kErrorGenFailure:
    case kErrorCrc:
      return reading_the_source ? Advice::kBadSector : Advice::kReconnect;
    default:
      // An error without known advice still gets its first line, with the system's text; only the
      // second line is left out.
      return Advice::kNone;
  }
}

FailureLines FailureWords(Platform& platform, const FileFailure& failure,
                          std::string_view system_text, const NumberFormat& format,
                          bool same_file) {
  const std::string name = Shown(failure.name);
  const Advice advice = AdviceFor(failure);
  // Comes before any use of the advice: the open failed on the source's own lock or sharing mode,
  // and the advice for that error would send the person looking for another program to close.
  if (same_file) {
    return {FillIn(Translated(platform, "The source and the destination are the same file, "
                                        "\"{name}\": name another destination."),
                   {{"name", name}}),
            ""};
  }
  if (advice == Advice::kCopyAnew) {
    return {FillIn(Translated(platform, "The destination \"{name}\" was deleted or renamed "
                                        "during the run: what was written to it went with it."),
                   {{"name", name}}),
            Translated(platform, AdviceText(advice))};
  }
  // An open has no position yet, and a write-through and a look-up cover the whole file.
  const bool at_a_byte = failure.operation != FileOperation::kOpening &&
                         failure.operation != FileOperation::kWritingThrough &&
                         failure.operation != FileOperation::kLookingUp;
  // Capitalized after filling in, because the first word comes from the operation's lower-case
  // text. Writing to the destination "b.iso" at 4096 gives: Writing the destination "b.iso" at
  // byte 4,096 failed (with a comma as group separator). The template without {position} leaves
  // that value unused.
  std::string what = Capitalized(FillIn(
      Translated(platform, at_a_byte ? "{operation} {file} \"{name}\" at byte {position} failed"
                                     : "{operation} {file} \"{name}\" failed"),
      {{"operation", Translated(platform, OperationWords(failure.operation))},
       {"file", Translated(platform, RoleWords(failure.role))},
       {"name", name},
       {"position", CountText(failure.position, format)}}));
  // With no system text the line ends at "failed", without a dangling colon.
  if (!system_text.empty()) {
    what += ": ";
    what += Shown(system_text);
  }
  return {what, advice == Advice::kNone ? "" : Translated(platform, AdviceText(advice))};
}

// One sentence holds both the finding and the remedy, so there is no separate advice line.
std::string DifferenceWords(Platform& platform, std::string_view dest_name) {
  return FillIn(Translated(platform,
                           "The destination \"{name}\" differs from the source below its size, "
                           "and not as a copy whose end was lost: it was left as it is and is "
                           "no copy of this source. To copy the source, remove it or choose "
                           "another name."),
                {{"name", Shown(dest_name)}});
}

void TellTheDestinationDiffers(Runtime& rt, std::string_view dest_name) {
  if (!rt.terminal.IsOpen()) return;
  // The text is built inside the try as well, since making the strings can throw just as writing
  // them can.
  try {
    rt.terminal.WriteLine(DifferenceWords(rt.platform, dest_name));
  } catch (...) {
  }
}

void TellWhatFailed(Runtime& rt, ProgramState& state) {
  const FileFailure failure = std::move(state.failure);
  // The move takes the name but only copies the operation and the error, so without this reset the
  // old failure would still look pending. It happens before the terminal is checked, so the record
  // is forgotten even when nobody is there to read it.
  state.failure = FileFailure{};
  if (!rt.terminal.IsOpen()) return;
  // Memory that runs out while the lines are made costs the lines, nothing else.
  try {
    if (failure.operation == FileOperation::kNone) return;
    const std::string text = rt.platform.GetErrorText(failure.error);
    // IsTheSourceItself needs the source's handle still open, so this has to run before the source
    // is closed; afterwards a copy onto itself would be told as an ordinary failed open.
    WriteLines(rt, FailureWords(rt.platform, failure, text, state.number_format,
                                IsTheSourceItself(rt, state, failure)));
  } catch (...) {
  }
}

void TellTheSourceShrank(Runtime& rt, ProgramState& state) {
  if (!rt.terminal.IsOpen()) return;
  try {
    WriteLines(rt, ShrankWords(rt.platform, state, state.number_format));
  } catch (...) {
  }
}

void TellWhyThereIsNoSource(Runtime& rt, const std::string& source_name) {
  if (!rt.terminal.IsOpen()) return;
  try {
    FileAttributes attributes;
    // Asks the system afresh by name, so the reason told is the one that holds now and does not
    // come from the failure record.
    const OsError error = rt.platform.GetFileAttributes(source_name, &attributes);
    Platform& platform = rt.platform;
    if (error == 0 && attributes.is_directory) {
      rt.terminal.WriteLine(FillIn(
          Translated(platform, "The source \"{name}\" is a folder: name a file to copy."),
          {{"name", Shown(source_name)}}));
      return;
    }
    // A made-up record, just to ask AdviceFor. Its role stays the default kSource and its
    // operation is kOpening, so a missing file gives kNone, not kCreateTheFolder or kCopyAnew.
    FileFailure failure;
    failure.operation = FileOperation::kOpening;
    failure.error = error;
    const Advice advice = AdviceFor(failure);
    std::string what = FillIn(Translated(platform, "The source \"{name}\" cannot be opened"),
                              {{"name", Shown(source_name)}});
    // Zero means the attributes could be read and it is no folder, so there is no system reason to
    // add.
    if (error != 0) {
      what += ": ";
      what += Shown(platform.GetErrorText(error));
    }
    // Only the reconnect advice is passed on. Any other, such as kCloseTheOther for a locked file,
    // is dropped and the line with the system's reason stands alone.
    WriteLines(rt, {what, advice == Advice::kReconnect ? Translated(platform, AdviceText(advice))
                                                       : std::string()});
  } catch (...) {
  }
}

}  // namespace tolvane
