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

}  // namespace

void OpenConsoleStream(ConsoleStream& stream, Handle handle, std::uint16_t code_page) {
  stream = ConsoleStream{};
  stream.handle = handle;
  stream.open_for_output = true;
  stream.code_page = code_page;
  // Both streams sit on standard handles, which are flushed at every line end.
  stream.flush_at_line_end = true;
}

void WriteStored(Runtime& rt, ConsoleStream& stream, StoredMessage message) {
  WriteBytes(rt, stream, message.Bytes());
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
  // The person at a terminal sees the program's lines as they would be without a status
  // line: it is erased before any of them is written.
  std::int32_t written = 0;
  rt.terminal.WithStatusCleared(
      [&] { written = WriteToHandle(rt, stream.handle, stream.buffer.data(), stream.fill); });
  // Whatever the platform said, a write that did not take every byte is code 101.
  if (written != stream.fill) rt.LastIoError = kCodeDiskFull;
  // Bytes the handle did not take are dropped, never retried.
  stream.fill = 0;
}

std::int32_t WriteToHandle(Runtime& rt, Handle handle, const char* bytes, std::int32_t count) {
  std::int32_t written = 0;
  if (const OsError error = rt.platform.WriteFile(handle, bytes, count, &written)) {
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
