#include "rt/terminal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "rt/text_columns.h"

namespace tolvane {
namespace {

// A carriage return takes the cursor back to the start of the status line, and spaces
// cover what a shorter line leaves of a longer one: no terminal control sequence is used,
// so any terminal or console shows it the same way.
class StatusText {
 public:
  void Append(char byte, std::size_t count = 1) {
    count = std::min(count, bytes_.size() - size_);
    std::memset(bytes_.data() + size_, byte, count);
    size_ += count;
  }
  void Append(std::string_view text) {
    const std::size_t count = std::min(text.size(), bytes_.size() - size_);
    std::memcpy(bytes_.data() + size_, text.data(), count);
    size_ += count;
  }
  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 2 * Terminal::kLongestStatus + 2> bytes_{};
  std::size_t size_ = 0;
};

// The width a terminal is taken to have when it does not say.
constexpr std::size_t kUsualColumns = 80;

}  // namespace

void Terminal::Open(Platform& platform, Handle handle) {
  platform_ = &platform;
  handle_ = handle;
  if (!platform.GetConsoleMode(handle)) return;
  // A terminal that says it cannot move its cursor back gets nothing it would only garble.
  std::string type;
  open_ = !(platform.GetEnvironmentVariable("TERM", &type) && type == "dumb");
}

std::size_t Terminal::StatusWidth() {
  if (!open_) return 0;
  const int columns = platform_->GetConsoleColumns(handle_);
  const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : kUsualColumns;
  // One column short of the edge: a line that fills the row makes some terminals wrap.
  return std::min(width - 1, kLongestStatus);
}

void Terminal::ShowStatus(std::string_view line, bool about_the_copy) {
  if (!open_) return;
  line = line.substr(0, std::min(line.size(), kLongestStatus));
  const std::lock_guard<std::mutex> lock(mutex_);
  if (about_the_copy && ProgramHasSpoken()) return;
  if (line == std::string_view(shown_text_.data(), shown_)) return;
  const std::size_t columns = TextColumns(line);
  const std::size_t covered = CoveredColumns();
  StatusText text;
  text.Append('\r');
  text.Append(line);
  if (covered > columns) {
    text.Append(' ', covered - columns);
    text.Append('\r');
    text.Append(line);
  }
  // A line that did not reach the terminal leaves the old one showing.
  if (!Write(text.View())) return;
  std::memcpy(shown_text_.data(), line.data(), line.size());
  shown_ = line.size();
  shown_columns_ = columns;
  platform_->EraseOnInterrupt(handle_, shown_columns_);
}

void Terminal::WriteLine(std::string_view line) {
  if (!open_) return;
  // One write, so that the line never stands on the screen without its end.
  std::string whole(line);
  whole += "\r\n";
  WithStatusCleared([&] { Write(whole); });
}

void Terminal::StartTicker(std::uint32_t interval_ms, void (*tick)(void* context),
                           void* context) {
  if (!open_ || ticking_) return;
  ticking_ = platform_->StartTicker(interval_ms, tick, context);
}

void Terminal::Close() {
  if (!open_) return;
  if (ticking_) platform_->StopTicker();
  ticking_ = false;
  const std::lock_guard<std::mutex> lock(mutex_);
  EraseStatus();
  AwaitTheScreen();
}

void Terminal::EraseStatus() {
  program_has_spoken_.store(true, std::memory_order_relaxed);
  if (shown_ == 0) return;
  StatusText text;
  text.Append('\r');
  text.Append(' ', CoveredColumns());
  text.Append('\r');
  if (!Write(text.View())) return;
  shown_ = 0;
  shown_columns_ = 0;
  platform_->EraseOnInterrupt(handle_, 0);
}

// A window narrowed since the line was drawn has cut it at its new edge, or wrapped it; the
// spaces that cover it stop short of that edge, so that they never wrap onto a row of
// their own.
std::size_t Terminal::CoveredColumns() { return std::min(shown_columns_, StatusWidth()); }

bool Terminal::Write(std::string_view text) {
  if (gone_) return false;
  const OsError error = platform_->WriteConsole(handle_, text);
  if (error != 0 && error != kErrorBusy) gone_ = true;
  return error == 0;
}

void Terminal::AwaitTheScreen() {
  if (gone_ || stalled_) return;
  stalled_ = !platform_->WaitForConsole(kWaitForTheScreenMilliseconds);
}

}  // namespace tolvane
