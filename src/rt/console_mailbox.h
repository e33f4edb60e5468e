// What the program has for a terminal, on its way there. A terminal can stop taking output
// for as long as a person likes (Ctrl+S, a stalled ssh link once the terminal's buffer is
// full; on Windows a selection in the console or the Pause key), and a write to it then
// waits that long. So only a thread of the platform's own ever writes to the terminal: the
// program's threads post their text here, which never waits for the terminal, and the
// writer takes it from here and waits in its write alone. Text that finds no room behind
// what the writer has not written yet is dropped: a status line that cannot be shown is
// not worth holding the copy up for.
//
// No memory is taken after construction, so that the ticker's thread may post.

#ifndef TOLVANE_RT_CONSOLE_MAILBOX_H_
#define TOLVANE_RT_CONSOLE_MAILBOX_H_

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "rt/os_error.h"

namespace tolvane {

class ConsoleMailbox {
 public:
  // The most bytes waiting for the writer: many status lines and a long line of plain words.
  static constexpr std::size_t kCapacity = 16 << 10;

  using Batch = std::array<char, kCapacity>;

  // Any thread. Queues all of `text` behind what waits already, or nothing: kErrorBusy
  // when it does not fit (the terminal takes no output), the writer's failure once a write
  // failed (the terminal went away; nothing is queued from then on). Never waits for the
  // terminal.
  OsError Post(std::string_view text);

  // Any thread. Waits until everything posted has been written, or the writer failed, for
  // at most `timeout`; true when nothing is left to write.
  bool WaitUntilWritten(std::chrono::milliseconds timeout);

  // The writer's thread: waits for text (or Stop), moves all of it into `batch` and gives
  // its size; 0 once stopped. The writer then writes the batch and calls Written.
  std::size_t Take(Batch& batch);
  void Written(OsError result);

  // Ends the writer's wait in Take for good.
  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch queued_{};
  std::size_t queued_size_ = 0;
  bool writing_ = false;
  bool stopped_ = false;
  OsError failure_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_RT_CONSOLE_MAILBOX_H_
