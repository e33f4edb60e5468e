// The run-time services' process-wide state, their start-up, and the one way every run
// ends (`EndProgram` and the shutdown sequence).

#ifndef TOLVANE_RT_RUNTIME_H_
#define TOLVANE_RT_RUNTIME_H_

#include <cstdint>
#include <exception>
#include <functional>

#include "rt/console_stream.h"
#include "rt/failures.h"
#include "rt/platform.h"
#include "rt/terminal.h"

namespace tolvane {

// A fatal run-time error recorded instead of raised (only while the failure types are
// not ready yet); the shutdown sequence reports it.
struct RunTimeErrorRecord {
  bool recorded = false;
  std::uint16_t number = 0;
  RaiseTrace trace;
};

struct Runtime {
  explicit Runtime(Platform& platform_in) : platform(platform_in) {}
  // Takes back the handlers that `PutTopLevelCatchInPlace` installed for this runtime.
  ~Runtime();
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

// The top-level catch's own part of start-up, before anything else happens. From here on
// memory exhaustion, and a failure that the C++ run-time cannot deliver, end the program
// the program's own way, never through the C++ run-time's terminate: while the failure
// types are not ready, as the run-time error 203; afterwards as the pre-built
// `EOutOfMemory`. Traces keep only the frames inside the program's own image.
void PutTopLevelCatchInPlace(Runtime& rt);

// Start-up of the run-time services: the process readied first (so that the standard
// handles are held before any file opens, and the locale is set before the code pages are
// read), then the system code page, the standard handles, the two console streams, the
// failure types with their two pre-built failures, and the handlers that turn memory
// exhaustion and processor faults into failures.
void StartRuntime(Runtime& rt);

bool IsStandardHandle(const Runtime& rt, Handle handle);

// Sets `ExitStatus` and runs the shutdown sequence. Handlers and cleanup blocks of the
// caller do not run.
[[noreturn]] void EndProgram(Runtime& rt, int status);

// Records a fatal run-time error and ends the program with its number as the status.
[[noreturn]] void EndWithRunTimeError(Runtime& rt, std::uint16_t number, const RaiseTrace& trace);

// Raises the pre-built `EOutOfMemory`.
[[noreturn]] void RaiseOutOfMemory(Runtime& rt);

}  // namespace tolvane

#endif  // TOLVANE_RT_RUNTIME_H_
