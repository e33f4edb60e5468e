// The texts the person at a terminal reads while the copy runs: the status line with the
// copy's figures (sizes, percent, rate, time left) and what it is waiting for. Numbers in
// ASCII with the locale's separators as the terminal shows them, words in the person's language, built in a fixed
// buffer: the ticker's thread makes them and must take no memory.

#ifndef TOLVANE_COPY_PROGRESS_TEXT_H_
#define TOLVANE_COPY_PROGRESS_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "copy/byte_count_format.h"
#include "copy/file_activity.h"

namespace tolvane {

class Platform;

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

// A count of bytes in digits grouped in threes: where the exact count matters. The
// numbers here take the format's separators as the terminal shows them.
void AppendCount(LineText& text, std::int64_t count, const NumberFormat& format);

// A size for a person's eye: bytes below a kibibyte, otherwise the largest binary unit
// that keeps a whole part, with one decimal: "512 B", "1.5 KiB", "60.0 MiB", "1.2 GiB".
void AppendSize(LineText& text, std::int64_t bytes, const NumberFormat& format);

// Bytes a second the same way: "512 B/s", "9.9 KiB/s", "98.7 MiB/s".
void AppendRate(LineText& text, double bytes_per_second, const NumberFormat& format);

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

// The status line's words, English until translated. The ticker's thread draws the line
// and must take no memory, so the words are taken from the catalogs once, before it starts.
struct StatusWords {
  StatusWords();
  const char* waiting = "waiting {time} for {file} ({operation})";
  const char* seconds = "{seconds} s";
  std::array<const char*, 2> roles{};
  std::array<const char*, kFileOperationCount> operations{};
};

// The words in the user's language.
StatusWords TranslatedStatusWords(Platform& platform);

// The status line, at most `width` columns, its fields in this order:
//   "1.0 MiB / 4.0 MiB  25%  +512.0 KiB  1.5 MiB/s  0:00:02"
//   "1.0 MiB / 4.0 MiB  25%  waiting 12 s for the source (reading)"
// the sizes, the percent, what this run added, the rate and the time left, or, while
// something is waited for, that instead of the rate and the time left. Where they do not
// all fit, whole fields are left out, in this order: what this run added, the time left,
// the rate, the sizes, the percent, the waiting; never a field cut in the middle.
LineText StatusLine(const CopyFigures* figures, const Waiting* waiting, std::size_t width,
                    const NumberFormat& format, const StatusWords& words = {});

}  // namespace tolvane

#endif  // TOLVANE_COPY_PROGRESS_TEXT_H_
