#include "rt/unhandled_failure.h"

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

// Line 2 of the report: the class name and the message, or why the object has none.
void WriteFailureLine(Runtime& rt, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    WriteFixed(rt, e.ClassName());
    WriteFixed(rt, ": ");
    // The message is run-time text, converted to the stream's code page.
    WriteText(rt, rt.ErrStream, RunTimeText{e.Message(), 0});
    CheckIo(rt);
  } catch (const std::exception& e) {
    WriteFixed(rt, "Exception object ");
    WriteFixed(rt, typeid(e).name());
    WriteFixed(rt, " is not of class Exception.");
  } catch (...) {
    WriteFixed(rt, "Exception object is not a valid class.");
  }
}

RaiseTrace TraceOf(const std::exception_ptr& failure) {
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
  const RaiseTrace trace = TraceOf(failure);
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

void RunWithTopLevelCatch(Runtime& rt, const std::function<void()>& body) {
  std::exception_ptr failure;
  try {
    body();
  } catch (...) {
    // Every cleanup block between the raise point and here has run by now.
    failure = std::current_exception();
  }
  if (!failure) EndProgram(rt, 0);  // the normal end
  try {
    ReportUnhandledFailure(rt, failure);
  } catch (...) {
    // Standard error is unusable as well; the status still tells.
  }
  EndProgram(rt, kStatusUnhandledFailure);
}

}  // namespace tolvane
