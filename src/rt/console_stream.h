// The two console text streams, standard output and standard error, and the line writer
// every message of the program goes through.
//
// A line is written piece by piece into a 256-byte buffer and handed to the handle at the
// line end, in one write as long as it fits. A write that fails or falls short leaves code
// 101 pending; these operations never raise, and each does nothing while a code is pending.

#ifndef TOLVANE_RT_CONSOLE_STREAM_H_
#define TOLVANE_RT_CONSOLE_STREAM_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "rt/runtime.h"

namespace tolvane {

// A stored message: bytes written exactly as they stand (the program's Shift_JIS texts),
// and the same text in UTF-8, which a person's terminal is given: so that showing it needs
// no Shift_JIS table, which a system may lack (the gconv modules of a foreign processor's
// C library under an emulator, a minimal container).
class StoredMessage {
 public:
  template <std::size_t N, std::size_t M>
  consteval StoredMessage(const char (&bytes)[N], const char (&utf8)[M])
      : bytes_(bytes, N - 1), utf8_(utf8, M - 1) {
    static_assert(N - 1 <= 255, "a stored message holds at most 255 bytes");
  }
  std::string_view Bytes() const { return bytes_; }
  std::string_view Utf8() const { return utf8_; }

 private:
  std::string_view bytes_;
  std::string_view utf8_;
};

// Run-time text: bytes in a code page; 0 stands for the system code page.
struct RunTimeText {
  std::string bytes;
  std::uint16_t code_page = 0;
};

// Sets a stream up over a standard handle, whatever that handle is: in the console's
// output code page, or, on a terminal, in the terminal's character set.
void OpenConsoleStream(Platform& platform, ConsoleStream& stream, Handle handle);

void WriteStored(Runtime& rt, ConsoleStream& stream, StoredMessage message);
// Appends bytes unchanged, like a stored message (the fixed ASCII texts of the reports).
void WriteBytes(Runtime& rt, ConsoleStream& stream, std::string_view bytes);
void WriteText(Runtime& rt, ConsoleStream& stream, const RunTimeText& text);
void EndLine(Runtime& rt, ConsoleStream& stream);
void FlushStream(Runtime& rt, ConsoleStream& stream);

// One write, to a terminal through WriteToConsole; returns the bytes that count as written.
std::int32_t WriteToHandle(Runtime& rt, Handle handle, const char* bytes, std::int32_t count,
                           bool on_terminal = false);

}  // namespace tolvane

#endif  // TOLVANE_RT_CONSOLE_STREAM_H_
