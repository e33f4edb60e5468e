#include "rt/console_stream.h"

#include <algorithm>
#include <cstring>

#include "rt/code_page.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

constexpr char kLineEnd[] = "\r\n";

// A console whose output code page is one of these may report fewer bytes than it took
// (it counts characters, not bytes); its short count is taken as complete.
bool CountsCharacters(std::uint16_t code_page) {
  switch (code_page) {
    case 1200: case 1201: case 12000: case 12001: case 65000: case 65001:
      return true;
    default:
      return false;
  }
}

// Fills the buffer, flushing each time it is full. A failed flush does not stop the loop:
// the later parts of the piece are still copied, and the pending code stays set.
void AppendBytes(Runtime& rt, ConsoleStream& stream, std::string_view bytes) {
  while (static_cast<std::size_t>(ConsoleStream::kBufferSize - stream.fill) < bytes.size()) {
    const std::size_t room = ConsoleStream::kBufferSize - stream.fill;
    std::memcpy(stream.buffer.data() + stream.fill, bytes.data(), room);
    stream.fill = ConsoleStream::kBufferSize;
    bytes.remove_prefix(room);
    FlushStream(rt, stream);
  }
  std::memcpy(stream.buffer.data() + stream.fill, bytes.data(), bytes.size());
  stream.fill += static_cast<int>(bytes.size());
}

// How many of `bytes` (UTF-8) end with a whole character: a character whose first bytes
// close the buffer is left out.
std::int32_t WholeUtf8Characters(std::string_view bytes) {
  std::size_t start = bytes.size();
  // The last character's first byte lies at most three bytes back.
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    start = length > back ? bytes.size() - back : bytes.size();
    break;
  }
  return static_cast<std::int32_t>(start);
}

}  // namespace

void OpenConsoleStream(Platform& platform, ConsoleStream& stream, Handle handle) {
  stream = ConsoleStream{};
  stream.handle = handle;
  stream.open_for_output = true;
  stream.on_terminal = platform.GetConsoleMode(handle);
  stream.code_page =
      stream.on_terminal ? platform.ConsoleTextCodePage() : platform.GetConsoleOutputCP();
  // Both streams sit on standard handles, which are flushed at every line end.
  stream.flush_at_line_end = true;
}

void WriteStored(Runtime& rt, ConsoleStream& stream, StoredMessage message) {
  // Anywhere but on a terminal the stored bytes are the output, exactly as they stand.
  if (!stream.on_terminal || stream.code_page == kCodePageShiftJis) {
    WriteBytes(rt, stream, message.Bytes());
    return;
  }
  if (rt.LastIoError != 0) return;
  if (stream.code_page == kCodePageUtf8) {
    AppendBytes(rt, stream, message.Utf8());
    return;
  }
  const std::string shown =
      ConvertCodePage(rt.platform, message.Utf8(), kCodePageUtf8, stream.code_page);
  // A terminal whose character set cannot be converted to gets the bytes themselves: a
  // line is never lost for its characters.
  AppendBytes(rt, stream, shown.empty() ? message.Bytes() : std::string_view(shown));
}

void WriteBytes(Runtime& rt, ConsoleStream& stream, std::string_view bytes) {
  if (rt.LastIoError != 0) return;
  AppendBytes(rt, stream, bytes);
}

void WriteText(Runtime& rt, ConsoleStream& stream, const RunTimeText& text) {
  if (rt.LastIoError != 0) return;
  if (text.bytes.empty()) return;
  const std::uint16_t from = text.code_page != 0 ? text.code_page : rt.SystemCodePage;
  const std::uint16_t to = stream.code_page != 0 ? stream.code_page : rt.SystemCodePage;
  if (from == to) {
    AppendBytes(rt, stream, text.bytes);
    return;
  }
  AppendBytes(rt, stream, ConvertCodePage(rt.platform, text.bytes, from, to));
}

void EndLine(Runtime& rt, ConsoleStream& stream) {
  if (rt.LastIoError != 0) return;
  AppendBytes(rt, stream, kLineEnd);
  if (stream.flush_at_line_end) FlushStream(rt, stream);
}

void FlushStream(Runtime& rt, ConsoleStream& stream) {
  if (stream.fill == 0) return;
  // A console takes whole characters: the first bytes of one cut by a full buffer wait for
  // the rest.
  const std::int32_t count = stream.on_terminal && stream.code_page == kCodePageUtf8
                                 ? WholeUtf8Characters({stream.buffer.data(),
                                                        static_cast<std::size_t>(stream.fill)})
                                 : stream.fill;
  // The person at a terminal sees the program's lines as they would be without a status
  // line: it is erased before any of them is written.
  std::int32_t written = 0;
  rt.terminal.WithStatusCleared([&] {
    written = WriteToHandle(rt, stream.handle, stream.buffer.data(), count, stream.on_terminal);
  });
  // Whatever the platform said, a write that did not take every byte is code 101, and
  // bytes the handle did not take are dropped, never retried.
  if (written != count) {
    rt.LastIoError = kCodeDiskFull;
    stream.fill = 0;
    return;
  }
  std::memmove(stream.buffer.data(), stream.buffer.data() + count,
               static_cast<std::size_t>(stream.fill - count));
  stream.fill -= count;
}

std::int32_t WriteToHandle(Runtime& rt, Handle handle, const char* bytes, std::int32_t count,
                           bool on_terminal) {
  std::int32_t written = 0;
  const OsError error =
      on_terminal
          ? rt.platform.WriteToConsole(handle, {bytes, static_cast<std::size_t>(count)}, &written)
          : rt.platform.WriteFile(handle, bytes, count, &written);
  if (error != 0) {
    SetIoErrorFromOs(rt, error);
    return 0;
  }
  if (written < count && rt.platform.GetConsoleMode(handle) &&
      CountsCharacters(rt.platform.GetConsoleOutputCP())) {
    return count;
  }
  return written;
}

}  // namespace tolvane
