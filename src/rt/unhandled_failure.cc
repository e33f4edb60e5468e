#include "rt/unhandled_failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "rt/address_text.h"
#include "rt/console_stream.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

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

}  // namespace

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

void EndWithUnhandledFailure(Runtime& rt, const std::exception_ptr& failure) {
  try {
    ReportUnhandledFailure(rt, failure);
  } catch (...) {
    // Standard error is unusable as well; the status still tells.
  }
  EndProgram(rt, kStatusUnhandledFailure);
}

}  // namespace tolvane
