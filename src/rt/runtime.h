// The run-time services' process-wide state: the pending I/O code, the code pages, the
// standard handles and the two console streams over them, the pre-built heap failures and
// the exit status. Its start-up and the end of every run are the termination's
// (rt/termination.h); the operations on the state live with their own services.

#ifndef TOLVANE_RT_RUNTIME_H_
#define TOLVANE_RT_RUNTIME_H_

#include <array>
#include <cstdint>
#include <exception>
#include <functional>

#include "rt/failures.h"
#include "rt/platform.h"
#include "rt/terminal.h"

namespace tolvane {

// A console text stream's state: a line is gathered in `buffer` and handed to `handle` at
// its end (rt/console_stream.h writes it).
struct ConsoleStream {
  static constexpr int kBufferSize = 256;

  Handle handle = kInvalidHandle;
  bool open_for_output = false;
  std::array<char, kBufferSize> buffer{};
  int fill = 0;
  std::uint16_t code_page = 0;  // 0 stands for the system code page
  bool flush_at_line_end = false;
  // A person reads the stream (a terminal, a console): its text is written in the
  // terminal's character set, the stored Shift_JIS messages too, through WriteToConsole.
  bool on_terminal = false;
};

// A fatal run-time error recorded instead of raised (only while the failure types are
// not ready yet); the shutdown sequence reports it.
struct RunTimeErrorRecord {
  bool recorded = false;
  std::uint16_t number = 0;
  RaiseTrace trace;
};

struct Runtime {
  explicit Runtime(Platform& platform_in) : platform(platform_in) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& platform;
  std::uint16_t LastIoError = 0;
  std::uint16_t SystemCodePage = 0;
  Handle std_input = kInvalidHandle;
  Handle std_output = kInvalidHandle;
  Handle std_error = kInvalidHandle;
  ConsoleStream OutStream;
  ConsoleStream ErrStream;
  // Standard error as a person's terminal, where it is one: the copy's status line and
  // the plain words after a failure, outside the program's output.
  Terminal terminal;
  // The two pre-built heap failures, raised every time their code comes up.
  std::exception_ptr out_of_memory;
  std::exception_ptr invalid_pointer;
  // The object inside `out_of_memory`, reachable without raising it: raising takes memory.
  Exception* out_of_memory_object = nullptr;
  int ExitStatus = 0;
  RunTimeErrorRecord run_time_error;
  // Releases the program's own state; the shutdown sequence runs it before it releases
  // the run-time services' state.
  std::function<void()> release_program_state;
};

inline bool IsStandardHandle(const Runtime& rt, Handle handle) {
  return handle == rt.std_input || handle == rt.std_output || handle == rt.std_error;
}

}  // namespace tolvane

#endif  // TOLVANE_RT_RUNTIME_H_
