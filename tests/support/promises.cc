/*
 * Judges a finished run by its output lines and the bytes it left, and gives each broken promise
 * as a sentence. BrokenByRun first sorts by how the run ended; a run that returned has its lines
 * checked against the change in size and then its destination checked by BrokenByImage, which also
 * serves for crash images. OwesCompletion answers a separate question, whether later runs must be
 * able to finish the copy from a given image.
 */
#include "support/promises.h"

#include <algorithm>
#include <cstddef>

#include "copy/durable_destination.h"
#include "support/expected_lines.h"

namespace tolvane {
namespace {

const std::string kErrorLineStart = "\x83\x47\x83\x89\x81\x5b\x3a\x20";  // "エラー: "

// A count as the fake's locale groups it.
std::string Grouped(std::int64_t count) {
  const std::string digits = std::to_string(count < 0 ? -count : count);
  std::string text = count < 0 ? "-" : "";
  // A comma goes before each digit with a multiple of three digits left: 1234567 gets them at i =
  // 1 and i = 4, giving 1,234,567.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::int64_t SizeOf(const std::optional<std::string>& bytes) {
  return bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
}

// The lines of `out`, each without its CR LF; a last line without one is kept as it is.
std::vector<std::string> LinesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < out.size()) {
    const std::size_t end = out.find("\r\n", from);
    if (end == std::string::npos) {
      // The mark keeps an unfinished line from passing as a verdict once CheckLines puts CR LF
      // back on it.
      lines.push_back(out.substr(from) + "<no line end>");
      break;
    }
    lines.push_back(out.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// Error lines first, then one verdict or the fallback line, each true.
void CheckLines(const CopySubject& subject, RunResult& run, std::vector<std::string>& broken) {
  std::vector<std::string> lines = LinesOf(run.out);
  if (lines.empty()) {
    broken.push_back("no line at the end");
    return;
  }
  const std::string last = lines.back() + "\r\n";
  lines.pop_back();
  for (const std::string& line : lines) {
    if (!line.starts_with(kErrorLineStart)) broken.push_back("a line other than an error line before the last");
  }
  if (!lines.empty() && !run.fault_fired) broken.push_back("an error line where nothing failed");
  // The growth in this run alone: from 1,000 bytes to 3,500 the verdict must say 2,500, whatever
  // earlier runs wrote.
  const std::int64_t added = SizeOf(run.dest_after) - SizeOf(run.dest_before);
  const bool complete = last == CompleteLine(Grouped(added));
  // Records what the run claimed, even if the checks below find the claim false.
  run.said_complete = complete;
  if (last == FallbackLine()) {
    if (!run.fault_fired) broken.push_back("the fallback line where nothing failed");
    return;
  }
  if (!complete && last != IncompleteLine(Grouped(added))) {
    broken.push_back("the last line is no verdict with the count of " + Grouped(added));
    return;
  }
  if (!run.size_settled) broken.push_back("a verdict over a size the device does not hold");
  // A missing destination is unequal to any source, even an empty one, so complete over no file is
  // reported too.
  if (complete && (run.dest_after != subject.source || !run.settled)) {
    broken.push_back("complete over a difference");
  }
}

// The source's first stretch ends here: the end of its first block that holds a byte other
// than zero (none: it holds only zeros).
std::int64_t FirstStretchEnd(const std::string& source) {
  const auto found = std::find_if(source.begin(), source.end(), [](char b) { return b != 0; });
  // With INT64_MAX an image of any size ends inside the first stretch, so OwesCompletion compares
  // it whole.
  return found == source.end() ? INT64_MAX : FirstStretchEndAfter(found - source.begin());
}

bool AllZero(const std::string& bytes, std::size_t from, std::size_t count) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char b) { return b == 0; });
}

// After its first difference from the source, a block agrees with the source's again and
// is more than zeros.
bool AgreesAgainAfterADifference(const std::string& source, const std::string& image) {
  const std::size_t common = std::min(source.size(), image.size());
  const auto difference = std::mismatch(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(common),
                                        source.begin());
  const auto first = static_cast<std::size_t>(difference.first - image.begin());
  const auto block = static_cast<std::size_t>(kFirstStretch);
  // Starts at the block after the one that differs. With no difference `first` equals `common`,
  // the start lies beyond it and the loop does not run. Agreeing blocks of zeros are passed over,
  // as they do not show that data was kept.
  for (std::size_t at = (first / block + 1) * block; at < common; at += block) {
    const std::size_t count = std::min(block, common - at);
    if (image.compare(at, count, source, at, count) == 0 && !AllZero(source, at, count)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> BrokenByRun(const CopySubject& subject, RunResult& run) {
  std::vector<std::string> broken;
  switch (run.end) {
    case RunResult::End::kReturned: break;
    case RunResult::End::kExited:
      // Exiting is allowed just with status 1, after a fault, and with the destination exactly as
      // it was; the output lines are not checked then.
      if (run.status != 1 || !run.fault_fired || run.dest_after != run.dest_before) {
        broken.push_back("ended with status " + std::to_string(run.status));
      }
      return broken;
    case RunResult::End::kEscaped: broken.push_back("a failure escaped the report"); return broken;
    case RunResult::End::kCut: return broken;
    case RunResult::End::kOverBound: broken.push_back("did not end within its bound of calls"); return broken;
  }
  CheckLines(subject, run, broken);
  if (run.dest_after) {
    if (const auto past = BrokenByImage(subject, *run.dest_after)) broken.push_back(*past);
  }
  return broken;
}

std::optional<std::string> BrokenByImage(const CopySubject& subject, const std::string& image) {
  if (!subject.original) return std::nullopt;
  const std::string& original = *subject.original;
  // Checked first, so that the loop below can index the image up to the original's size. Bytes
  // past that size are not judged here.
  if (image.size() < original.size()) {
    return "the destination fell below its size of " + std::to_string(original.size());
  }
  for (std::size_t at = 0; at < original.size(); ++at) {
    if (image[at] == original[at]) continue;
    const bool mended = subject.lost_end_from && static_cast<std::int64_t>(at) >= *subject.lost_end_from &&
                        at < subject.source.size() && image[at] == subject.source[at];
    if (!mended) return "byte " + std::to_string(at) + " the destination held was changed";
  }
  return std::nullopt;
}

bool OwesCompletion(const CopySubject& subject, const std::string& image,
                    bool first_stretch_unconfirmed) {
  // An own copy longer than its source is owed completion without a look at its bytes. Past this
  // line the image fits within the source, as the comparisons need.
  if (!subject.own_copy || image.size() > subject.source.size()) return subject.own_copy;
  const std::int64_t stretch_end = FirstStretchEnd(subject.source);
  const auto size = static_cast<std::int64_t>(image.size());
  const auto stretch = static_cast<std::size_t>(std::min(size, stretch_end));
  const bool stretch_differs = image.compare(0, stretch, subject.source, 0, stretch) != 0;
  // If the stretch ends at 1,000, a differing image of 600 bytes is excused, but one of 1,500 just
  // when the stretch was never confirmed.
  if (stretch_differs && (size <= stretch_end || first_stretch_unconfirmed)) return false;
  return !AgreesAgainAfterADifference(subject.source, image);
}

}  // namespace tolvane
