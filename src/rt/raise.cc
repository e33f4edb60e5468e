#include "rt/raise.h"

#include <unwind.h>

namespace tolvane {
namespace {

std::uintptr_t image_begin = 0;
std::uintptr_t image_end = UINTPTR_MAX;

struct Walk {
  int to_skip;
  // When set, every frame up to the one at this address is passed over.
  std::uintptr_t start_at = 0;
  RaiseTrace trace;
  bool have_address = false;
};

// The code address of a frame. A return address is taken one byte back, inside the call:
// after a call that never returns, the return address is already the first byte of the
// next function, and addr2line would name that one. A frame that a processor fault
// interrupted gives the faulting instruction itself.
std::uintptr_t CodeAddressOf(_Unwind_Context* context) {
  int before_instruction = 0;
  const auto ip = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before_instruction));
  return ip != 0 && !before_instruction ? ip - 1 : ip;
}

// The frame a processor fault interrupted. The unwinder gives its faulting instruction
// itself, or, where the platform dressed the fault up as a call whose return address lies
// inside that instruction (Windows, 32-bit Arm), that address less one: one byte past the
// instruction's start at most.
bool IsFaultingFrame(std::uintptr_t code_address, std::uintptr_t fault_address) {
  return code_address == fault_address || code_address == fault_address + 1;
}

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* argument) {
  auto* walk = static_cast<Walk*>(argument);
  const std::uintptr_t ip = CodeAddressOf(context);
  if (ip == 0) return _URC_END_OF_STACK;
  if (walk->start_at != 0) {
    if (!IsFaultingFrame(ip, walk->start_at)) return _URC_NO_REASON;
    // The faulting frame gives the failure address, wherever it lies.
    walk->trace.address = walk->start_at;
    walk->start_at = 0;
    walk->have_address = true;
    return _URC_NO_REASON;
  }
  if (walk->to_skip > 0) {
    --walk->to_skip;
    return _URC_NO_REASON;
  }
  if (ip < image_begin || ip >= image_end) return _URC_NO_REASON;
  if (!walk->have_address) {
    walk->trace.address = ip;
    walk->have_address = true;
    return _URC_NO_REASON;
  }
  RaiseTrace& trace = walk->trace;
  if (trace.frame_count == RaiseTrace::kMaxFrames) return _URC_END_OF_STACK;
  trace.frames[trace.frame_count++] = ip;
  return _URC_NO_REASON;
}

}  // namespace

void KeepTracesInside(std::uintptr_t begin, std::uintptr_t end) {
  image_begin = begin;
  image_end = end;
}

[[gnu::noinline]] RaiseTrace CaptureRaiseTrace(int skip) {
  // The walk starts in this function; its own frame and its caller's are not part of the
  // trace the caller asks for.
  Walk walk{skip + 2, 0, {}};
  _Unwind_Backtrace(&VisitFrame, &walk);
  return walk.trace;
}

RaiseTrace CaptureFaultTrace(std::uintptr_t fault_address) {
  Walk walk{0, fault_address, {}};
  _Unwind_Backtrace(&VisitFrame, &walk);
  // Where the walk cannot reach the faulting frame, the address stands alone.
  if (!walk.have_address) walk.trace = {};
  walk.trace.address = fault_address;
  return walk.trace;
}

[[gnu::noinline]] void RaiseWithTrace(std::exception_ptr failure, const RaiseTrace& trace) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (Exception& raised) {
    raised.SetTrace(trace);
    throw;
  }
}

[[gnu::noinline]] void Raise(std::exception_ptr failure) {
  RaiseWithTrace(std::move(failure), CaptureRaiseTrace(0));
}

}  // namespace tolvane
