#include "copy/failure_words.h"

#include "copy/block_file.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

std::string_view OperationWord(FileOperation operation) {
  switch (operation) {
    case FileOperation::kNone: return "Using";
    case FileOperation::kOpening: return "Opening";
    case FileOperation::kMeasuring: return "Measuring";
    case FileOperation::kPositioning: return "Positioning";
    case FileOperation::kReading: return "Reading";
    case FileOperation::kWriting: return "Writing";
    case FileOperation::kWritingThrough: return "Writing through";
    case FileOperation::kCuttingBack: return "Cutting back";
    case FileOperation::kClosing: return "Closing";
    case FileOperation::kLookingUp: return "Looking up";
  }
  return "Using";
}

void AppendShown(std::string& line, std::string_view text) {
  for (const char byte : text) {
    const auto unit = static_cast<unsigned char>(byte);
    line += unit < 0x20 || unit == 0x7F ? '?' : byte;
  }
}

}  // namespace

std::string FailureWords(const FileFailure& failure, std::string_view system_text,
                         const AsciiNumberFormat& format) {
  std::string line(OperationWord(failure.operation));
  line += failure.file->role == FileRole::kSource ? " the source \"" : " the destination \"";
  AppendShown(line, failure.file->path);
  line += '"';
  // An open has no position yet, and a write-through and a look-up cover the whole file.
  if (failure.operation != FileOperation::kOpening &&
      failure.operation != FileOperation::kWritingThrough &&
      failure.operation != FileOperation::kLookingUp) {
    LineText position;
    AppendCount(position, failure.position, format);
    line += " at byte ";
    line += position.View();
  }
  line += " failed";
  if (!system_text.empty()) {
    line += ": ";
    AppendShown(line, system_text);
  }
  return line;
}

std::string DifferenceWords(std::string_view dest_name) {
  std::string line("The destination \"");
  AppendShown(line, dest_name);
  line +=
      "\" differs from the source below its size, and not as a copy whose end was lost: it "
      "was left as it is and is no copy of this source. To copy the source, remove it or "
      "choose another name.";
  return line;
}

void TellTheDestinationDiffers(Runtime& rt, std::string_view dest_name) {
  if (!rt.terminal.IsOpen()) return;
  try {
    rt.terminal.WriteLine(DifferenceWords(dest_name));
  } catch (...) {
  }
}

void TellWhatFailed(Runtime& rt, FileActivity& activity, const NumberFormat& format) {
  const FileFailure failure = activity.failure;
  activity.failure = FileFailure{};
  if (failure.file == nullptr || !rt.terminal.IsOpen()) return;
  // Memory that runs out while the line is made costs the line, nothing else.
  try {
    const std::string text = rt.platform.GetErrorText(failure.error);
    rt.terminal.WriteLine(FailureWords(failure, text, AsciiFormatOf(format)));
  } catch (...) {
  }
}

}  // namespace tolvane
