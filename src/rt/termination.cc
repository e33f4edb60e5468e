#include "rt/termination.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "rt/address_text.h"
#include "rt/console_stream.h"
#include "rt/io_result.h"
#include "rt/raise.h"

namespace tolvane {
namespace {

// The runtime the handlers serve: the system calls them (memory exhaustion, processor
// faults) with no other way to reach the run-time state.
Runtime* active_runtime = nullptr;

// --- The unhandled-failure report ----------------------------------------------------------

void WriteFixed(Runtime& rt, std::string_view bytes) {
  WriteBytes(rt, rt.ErrStream, bytes);
  CheckIo(rt);
}

void EndReportLine(Runtime& rt) {
  EndLine(rt, rt.ErrStream);
  CheckIo(rt);
}

// The readable class name of the object being handled ("std::runtime_error"); empty when
// the object is of no class at all (a number, a pointer).
std::string ClassNameOfHandledObject() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr || dynamic_cast<const abi::__class_type_info*>(type) == nullptr) return {};
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? readable.get() : type->name();
}

// `failure` itself when it is the pre-built `EOutOfMemory`, read as it stands: raising it
// again to look at it takes memory, which may be what ran out.
const Exception* PrebuiltOutOfMemory(const Runtime& rt, const std::exception_ptr& failure) {
  return failure == rt.out_of_memory ? rt.out_of_memory_object : nullptr;
}

void WriteClassAndMessage(Runtime& rt, const Exception& e) {
  WriteFixed(rt, e.ClassName());
  WriteFixed(rt, ": ");
  // The message is run-time text, converted to the stream's code page.
  WriteText(rt, rt.ErrStream, RunTimeText{e.Message(), 0});
  CheckIo(rt);
}

// Line 2 of the report: the class name and the message, or why the object has none.
void WriteFailureLine(Runtime& rt, const std::exception_ptr& failure) {
  if (const Exception* out_of_memory = PrebuiltOutOfMemory(rt, failure)) {
    WriteClassAndMessage(rt, *out_of_memory);
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    WriteClassAndMessage(rt, e);
  } catch (...) {
    const std::string class_name = ClassNameOfHandledObject();
    if (class_name.empty()) {
      WriteFixed(rt, "Exception object is not a valid class.");
      return;
    }
    WriteFixed(rt, "Exception object ");
    WriteFixed(rt, class_name);
    WriteFixed(rt, " is not of class Exception.");
  }
}

RaiseTrace TraceOf(const Runtime& rt, const std::exception_ptr& failure) {
  if (const Exception* out_of_memory = PrebuiltOutOfMemory(rt, failure)) {
    return out_of_memory->Trace();
  }
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return e.Trace();
  } catch (...) {
    return {};
  }
}

// --- The run-time error's report and the shutdown sequence ---------------------------------

// Written piece by piece, with no text built on the heap: the error may be that memory ran
// out.
void WriteRunTimeErrorReport(Runtime& rt) {
  const RunTimeErrorRecord& error = rt.run_time_error;
  ConsoleStream& err = rt.ErrStream;
  const std::uintptr_t base = rt.platform.ImageBase();
  char number[8];
  const auto [number_end, ignored] = std::to_chars(number, number + sizeof number, error.number);
  WriteBytes(rt, err, "Runtime error ");
  WriteBytes(rt, err, std::string_view(number, static_cast<std::size_t>(number_end - number)));
  WriteBytes(rt, err, " at $");
  WriteBytes(rt, err, AddressText(error.trace.address, base));
  EndLine(rt, err);
  WriteBytes(rt, err, "  $");
  WriteBytes(rt, err, AddressText(error.trace.address, base));
  EndLine(rt, err);
  constexpr int kMaxReportedFrames = 9;
  for (int i = 0; i < error.trace.frame_count && i < kMaxReportedFrames; ++i) {
    WriteBytes(rt, err, "  $");
    WriteBytes(rt, err, AddressText(error.trace.frames[i], base));
    EndLine(rt, err);
  }
  EndLine(rt, err);
}

[[noreturn]] void ShutDown(Runtime& rt) {
  // Nothing is drawn on the terminal any more, and it ends with the program's lines.
  rt.terminal.Close();
  if (rt.run_time_error.recorded) WriteRunTimeErrorReport(rt);
  // Nothing looks at the outcome of these last flushes.
  FlushStream(rt, rt.OutStream);
  FlushStream(rt, rt.ErrStream);
  rt.LastIoError = 0;
  if (rt.release_program_state) rt.release_program_state();
  std::set_new_handler(nullptr);
  rt.out_of_memory_object = nullptr;
  rt.out_of_memory = nullptr;
  rt.invalid_pointer = nullptr;
  rt.platform.ExitProcess(rt.ExitStatus);
  std::abort();  // ExitProcess does not return
}

// Reports `failure` as unhandled (as far as standard error allows) and ends the program
// with status 217.
[[noreturn]] void EndWithUnhandledFailure(Runtime& rt, const std::exception_ptr& failure) {
  try {
    ReportUnhandledFailure(rt, failure);
  } catch (...) {
    // Standard error is unusable as well; the status still tells.
  }
  EndProgram(rt, kStatusUnhandledFailure);
}

// --- The handlers --------------------------------------------------------------------------

// Memory exhaustion anywhere in the program is the one pre-built `EOutOfMemory`; before
// the failure types are ready there is no failure to raise, and the run-time error ends
// the program at once.
void OnNewFailure() {
  Runtime& rt = *active_runtime;
  if (!rt.out_of_memory) EndWithRunTimeError(rt, kCodeOutOfMemory, CaptureRaiseTrace(0));
  RaiseOutOfMemory(rt);
}

// The C++ run-time calls this where it cannot deliver a failure: no memory was left even
// for the failure object, or a failure left a function that may not raise. Either way the
// program ends as it would for the failure: nothing is left that could catch it.
[[noreturn]] void OnTerminate() {
  Runtime& rt = *active_runtime;
  static bool reporting = false;
  if (reporting) {
    // The report itself could not be delivered; the status still tells.
    rt.platform.ExitProcess(rt.out_of_memory ? kStatusUnhandledFailure : kCodeOutOfMemory);
  }
  reporting = true;
  if (!rt.out_of_memory) EndWithRunTimeError(rt, kCodeOutOfMemory, CaptureRaiseTrace(0));
  std::exception_ptr failure = std::current_exception();
  if (!failure) {
    // Raising takes memory; the pre-built failure is reported without being raised.
    rt.out_of_memory_object->SetTrace(CaptureRaiseTrace(0));
    failure = rt.out_of_memory;
  }
  EndWithUnhandledFailure(rt, failure);
}

std::uint16_t CodeForFault(ProcessorFault fault) {
  switch (fault) {
    case ProcessorFault::kAccessViolation: return 216;
    case ProcessorFault::kBusError: return 214;
    // An illegal instruction is reported like a privileged one: the nearest type there is.
    case ProcessorFault::kIllegalInstruction: return 218;
    case ProcessorFault::kPrivilegedInstruction: return 218;
    case ProcessorFault::kIntegerDivideByZero: return 200;
    case ProcessorFault::kIntegerOverflow: return 215;
    case ProcessorFault::kFloatDivideByZero: return 208;
    case ProcessorFault::kFloatOverflow: return 205;
    case ProcessorFault::kFloatUnderflow: return 206;
    case ProcessorFault::kFloatInvalid: return 207;
    case ProcessorFault::kStackOverflow: return 202;
  }
  return 216;
}

// A processor fault becomes its failure before any handler sees it. The failure address is
// the faulting instruction; the calling frames are those outside the faulting one.
[[noreturn]] void OnProcessorFault(const FaultReport& report) {
  const std::exception_ptr failure =
      FailureForIoCode(*active_runtime, CodeForFault(report.fault));
  if (!report.can_unwind) {
    // No handler or cleanup block between the fault and the top can run any more: the
    // failure is reported here, as the top-level catch would report it, with the faulting
    // instruction as its address.
    RaiseTrace trace;
    trace.address = report.address;
    try {
      RaiseWithTrace(failure, trace);
    } catch (...) {
      EndWithUnhandledFailure(*active_runtime, std::current_exception());
    }
  }
  RaiseWithTrace(failure, CaptureFaultTrace(report.address));
}

void InstallHandlers(Runtime& rt) {
  KeepTracesInside(rt.platform.ImageBase(), rt.platform.ImageEnd());
  active_runtime = &rt;
  std::set_new_handler(&OnNewFailure);
  std::set_terminate(&OnTerminate);
}

// The pre-built failure object itself, taken once while memory is still there.
Exception* ObjectOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (Exception& e) {
    return &e;
  }
}

}  // namespace

// --- Start-up ------------------------------------------------------------------------------

void StartRuntime(Runtime& rt) {
  InstallHandlers(rt);
  Platform& platform = rt.platform;
  platform.PrepareProcess();
  rt.SystemCodePage = platform.GetACP();
  rt.std_input = platform.GetStdHandle(StdStream::kInput);
  rt.std_output = platform.GetStdHandle(StdStream::kOutput);
  rt.std_error = platform.GetStdHandle(StdStream::kError);
  OpenConsoleStream(platform, rt.OutStream, rt.std_output);
  OpenConsoleStream(platform, rt.ErrStream, rt.std_error);
  rt.terminal.Open(platform, rt.std_error);
  // Memory that runs out in here ends the program with the run-time error: the failure
  // types are ready only once `out_of_memory` is set, last.
  std::exception_ptr out_of_memory = std::make_exception_ptr(EOutOfMemory("Out of memory"));
  Exception* out_of_memory_object = ObjectOf(out_of_memory);
  rt.invalid_pointer = std::make_exception_ptr(EInvalidPointer("Invalid pointer operation"));
  rt.out_of_memory_object = out_of_memory_object;
  rt.out_of_memory = std::move(out_of_memory);
  platform.InstallFaultHandler(&OnProcessorFault);
}

void StopRuntime(Runtime& rt) {
  if (active_runtime != &rt) return;
  std::set_new_handler(nullptr);
  std::set_terminate(nullptr);
  active_runtime = nullptr;
}

// --- The end -------------------------------------------------------------------------------

void ReportUnhandledFailure(Runtime& rt, const std::exception_ptr& failure) {
  const RaiseTrace trace = TraceOf(rt, failure);
  const std::uintptr_t base = rt.platform.ImageBase();
  WriteFixed(rt, "An unhandled exception occurred at $");
  WriteFixed(rt, AddressText(trace.address, base));
  WriteFixed(rt, ":");
  EndReportLine(rt);
  WriteFailureLine(rt, failure);
  EndReportLine(rt);
  WriteFixed(rt, "  $");
  WriteFixed(rt, AddressText(trace.address, base));
  EndReportLine(rt);
  for (int i = 0; i < trace.frame_count; ++i) {
    WriteFixed(rt, "  $");
    WriteFixed(rt, AddressText(trace.frames[i], base));
    EndReportLine(rt);
  }
  EndReportLine(rt);
}

void EndAfterTopLevelCatch(Runtime& rt, const std::exception_ptr& failure) {
  if (!failure) EndProgram(rt, 0);  // the normal end
  EndWithUnhandledFailure(rt, failure);
}

void EndProgram(Runtime& rt, int status) {
  rt.ExitStatus = status;
  ShutDown(rt);
}

void EndWithRunTimeError(Runtime& rt, std::uint16_t number, const RaiseTrace& trace) {
  rt.run_time_error = {true, number, trace};
  EndProgram(rt, number);
}

}  // namespace tolvane
