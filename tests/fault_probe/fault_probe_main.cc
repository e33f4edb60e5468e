// A test-only program: the real start-up and top-level catch of the Linux build (or of
// the Windows build, which has no bus error to give), and then the processor fault its
// argument names.
//
//   tolvane_fault_probe KIND         the fault escapes: the report, status 217
//   tolvane_fault_probe caught KIND  the fault happens twice inside a handler of Exception,
//                                    each time a line names the failure; status 0
//
// KIND is segv, bus, ill, div, stack, or io (a failed operation checked by CheckIo).

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "rt/console_stream.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/platform.h"
#include "rt/runtime.h"
#include "rt/termination.h"

// The sanitizers would stop the program before the processor faults; what is under test
// is the program's own handling of the fault.
#define TOLVANE_FAULTING [[gnu::noinline, gnu::no_sanitize("address", "undefined")]]

namespace tolvane {
namespace {

volatile int sink;

TOLVANE_FAULTING void WriteThroughNullPointer() {
  volatile int* volatile address = nullptr;
  *address = 1;
}

// A mapped page whose file has been cut short: reading it is a bus error.
TOLVANE_FAULTING void ReadPastTheEndOfAMappedFile() {
#ifndef _WIN32
  std::FILE* file = std::tmpfile();
  const long page = sysconf(_SC_PAGESIZE);
  if (file == nullptr || ftruncate(fileno(file), page) != 0) return;
  void* map = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED,
                   fileno(file), 0);
  if (map == MAP_FAILED || ftruncate(fileno(file), 0) != 0) return;
  sink = *static_cast<volatile char*>(map);
#endif
}

[[noreturn]] TOLVANE_FAULTING void RunAnIllegalInstruction() {
#if defined(__aarch64__)
  // The compiler's trap is a breakpoint here, which raises no processor fault.
  asm volatile("udf #0");
  __builtin_unreachable();
#else
  __builtin_trap();
#endif
}

// The call is this function's last instruction, so its return address is already the first
// byte of whatever follows it in the program.
[[gnu::noinline]] void CallThatNeverReturns() { RunAnIllegalInstruction(); }

TOLVANE_FAULTING void DivideByZero() {
  volatile int zero = 0;
  sink = 1 / zero;
}

TOLVANE_FAULTING int RecurseWithoutEnd(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the stack runs out first
  return RecurseWithoutEnd(depth + 1) + frame[0];
}

void FailAnOperation(Runtime& rt) {
  rt.LastIoError = 5;
  CheckIo(rt);
}

[[gnu::noinline]] void FaultOnRequest(Runtime& rt, const std::string& kind) {
  if (kind == "segv") WriteThroughNullPointer();
  if (kind == "bus") ReadPastTheEndOfAMappedFile();
  if (kind == "ill") CallThatNeverReturns();
  if (kind == "div") DivideByZero();
  if (kind == "stack") sink = RecurseWithoutEnd(0);
  if (kind == "io") FailAnOperation(rt);
}

void WriteCaughtLine(Runtime& rt, const Exception& failure) {
  WriteBytes(rt, rt.OutStream, std::string(failure.ClassName()) + ": " + failure.Message());
  CheckIo(rt);
  EndLine(rt, rt.OutStream);
  CheckIo(rt);
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
  using namespace tolvane;
  Runtime rt(HostPlatform());
  const std::vector<std::string> words(argv + 1, argv + argc);
  StartAndRun(rt, [&] {
    if (words.size() == 2 && words[0] == "caught") {
      for (int round = 0; round < 2; ++round) {
        try {
          FaultOnRequest(rt, words[1]);
        } catch (const Exception& failure) {
          WriteCaughtLine(rt, failure);
        }
      }
    } else if (words.size() == 1) {
      FaultOnRequest(rt, words[0]);
    }
  });
}
