// The person at a terminal: standard error, while it is a terminal (a console on Windows)
// whose type is not "dumb". There the program keeps one status line, redrawn in place and
// erased before every line the program writes itself, and writes lines of its own for the
// person (the plain words after a failure). Anywhere else nothing here writes a byte.
//
// Nothing written here counts as the program's output: it never sets `LastIoError`, never
// raises, and a terminal that went away (hung up, closed) is simply written no more. The
// status line may be drawn from the ticker's thread while the program's thread erases it
// and writes its lines; a lock keeps each piece whole and in order. Drawing takes no memory,
// so that the ticker's thread never meets the program's handling of exhausted memory.
//
// Nothing here waits for the terminal: the platform hands the text to a thread of its own
// (Platform::WriteConsole), and a piece the terminal cannot take is dropped. Only before
// the program's own line, and at the end, does the program wait for what it handed over to
// reach the screen, so that the line does not land beside a status line; that wait is
// bounded (kWaitForTheScreenMilliseconds), and after one that ran out, none is made again.

#ifndef TOLVANE_RT_TERMINAL_H_
#define TOLVANE_RT_TERMINAL_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "rt/platform.h"

namespace tolvane {

class Terminal {
 public:
  // The longest status line drawn, in bytes and in columns.
  static constexpr std::size_t kLongestStatus = 200;

  // Decides, once at start-up, whether a person reads `handle` (standard error).
  void Open(Platform& platform, Handle handle);

  bool IsOpen() const { return open_; }

  // Columns the status line may take without reaching the window's edge, at most
  // kLongestStatus. Any thread.
  std::size_t StatusWidth();

  // Replaces the status line with `line` (UTF-8, at most StatusWidth() columns and
  // kLongestStatus bytes); an empty line erases it. A line `about_the_copy` is not drawn once the program has spoken. Any
  // thread.
  void ShowStatus(std::string_view line, bool about_the_copy);

  // Runs `write`, the program's own write of a line, with the status line erased first
  // and nothing drawn until it is done. From then on the program has spoken. The
  // program's thread.
  template <class Write>
  void WithStatusCleared(Write&& write) {
    if (!open_) {
      write();
      return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    EraseStatus();
    AwaitTheScreen();
    write();
  }

  // How long the program waits, at most, for the terminal to show what it was handed.
  static constexpr std::uint32_t kWaitForTheScreenMilliseconds = 500;

  // True once the program wrote a line of its own (its output, an error line, a report):
  // the copy's figures are then past, and only what is still going on is worth a status.
  bool ProgramHasSpoken() const { return program_has_spoken_.load(std::memory_order_relaxed); }

  // A line of the terminal's own for the person, kept on the screen: the status line is
  // erased first. The program's thread; takes memory for the line.
  void WriteLine(std::string_view line);

  // Calls `tick(context)` every `interval_ms` from a thread of its own until Close, when a
  // person reads the terminal; otherwise does nothing.
  void StartTicker(std::uint32_t interval_ms, void (*tick)(void* context), void* context);

  // Stops the ticker and erases the status line, so that the terminal ends with the
  // program's lines. The program's thread, at its end.
  void Close();

 private:
  // Under the lock: erases the status line, if one shows, and marks that the program has
  // spoken.
  void EraseStatus();
  // Under the lock: hands `text` to the terminal; false when it was dropped, as it is once
  // the terminal failed, which ends the terminal's use.
  bool Write(std::string_view text);
  // Under the lock: waits a bounded time for the terminal to show what it was handed.
  void AwaitTheScreen();
  // Under the lock: how many columns of the shown status line to cover with spaces.
  std::size_t CoveredColumns();

  Platform* platform_ = nullptr;
  Handle handle_ = kInvalidHandle;
  bool open_ = false;
  bool ticking_ = false;
  std::atomic<bool> program_has_spoken_{false};
  std::mutex mutex_;
  // Under the lock: the status line on the screen (`shown_` bytes, 0: none), and whether
  // the terminal is gone.
  std::array<char, kLongestStatus> shown_text_{};
  std::size_t shown_ = 0;
  std::size_t shown_columns_ = 0;
  bool gone_ = false;
  // A wait for the screen ran out: the terminal takes no output.
  bool stalled_ = false;
};

}  // namespace tolvane

#endif  // TOLVANE_RT_TERMINAL_H_
