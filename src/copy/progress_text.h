// The texts the person at a terminal reads while the copy runs: the status line with the
// copy's figures (sizes, percent, rate, time left) and what it is waiting for. Plain ASCII,
// numbers grouped as the locale groups them, built in a fixed buffer: the ticker's thread
// makes them and must take no memory.

#ifndef TOLVANE_COPY_PROGRESS_TEXT_H_
#define TOLVANE_COPY_PROGRESS_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "copy/byte_count_format.h"
#include "copy/file_activity.h"

namespace tolvane {

// A line of text of bounded length; what does not fit is left out.
class LineText {
 public:
  static constexpr std::size_t kCapacity = 256;

  void Append(std::string_view text);
  void Append(char byte) { Append(std::string_view(&byte, 1)); }
  std::string_view View() const { return {bytes_.data(), size_}; }
  std::size_t Size() const { return size_; }
  void CutTo(std::size_t size) { size_ = size < size_ ? size : size_; }

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// The locale's separators as plain ASCII: a separator that is not ASCII (the no-break
// spaces of many locales) shows as a space, a decimal separator that is not as '.'.
struct AsciiNumberFormat {
  char group_separator = ',';  // '\0': no grouping
  char decimal_separator = '.';
};

AsciiNumberFormat AsciiFormatOf(const NumberFormat& format);

// A count of bytes in digits grouped in threes.
void AppendCount(LineText& text, std::int64_t count, const AsciiNumberFormat& format);

// Bytes a second in the largest binary unit that keeps a whole part, to three significant
// digits: "512 B/s", "9.87 KiB/s", "98.7 MiB/s", "1,023 GiB/s".
void AppendRate(LineText& text, double bytes_per_second, const AsciiNumberFormat& format);

// A time as hours, minutes and seconds: "0:00:07", "12:34:56".
void AppendDuration(LineText& text, std::int64_t seconds);

// The figures of the copy as the status line shows them.
struct CopyFigures {
  std::int64_t resume_offset = 0;  // the destination's size when the run began
  std::int64_t position = 0;       // the destination's size now
  std::int64_t source_size = 0;
  // Bytes a second over the last seconds; negative while unknown.
  double rate = -1;
};

// What has not returned for a while.
struct Waiting {
  FileRole role = FileRole::kSource;
  FileOperation operation = FileOperation::kNone;
  std::int64_t milliseconds = 0;
};

// The status line, at most `width` bytes: the figures when given, then the waiting when
// given. Where the whole line does not fit, the count this run added goes first, then
// the rest is cut. While something is waited for, the rate and the time left are left out.
//   "1,048,576 / 4,194,304 B  25%  +524,288 B  1.50 MiB/s  0:00:02"
//   "1,048,576 / 4,194,304 B  25%  waiting 12 s for the source (reading)"
LineText StatusLine(const CopyFigures* figures, const Waiting* waiting, std::size_t width,
                    const AsciiNumberFormat& format);

}  // namespace tolvane

#endif  // TOLVANE_COPY_PROGRESS_TEXT_H_
