/*
 * Compares the destination's file identity with those of the two standard streams, and ends a run
 * where they coincide with an error line on whichever stream is still free.
 */
#include "app/streams_on_destination.h"

#include "app/argument_messages.h"
#include "rt/same_file.h"
#include "copy/error_line.h"
#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/runtime.h"
#include "rt/termination.h"

namespace tolvane {
namespace {

// A stream whose identity cannot be read counts as not reaching the destination.
bool StreamReaches(Runtime& rt, Handle stream, const FileIdentity& dest) {
  FileIdentity identity;
  return rt.platform.GetHandleIdentity(stream, &identity) == 0 && IsSameRegularFile(identity, dest);
}

}  // namespace

StreamsOnDestination FindStreamsOnDestination(Runtime& rt, const std::string& dest_name) {
  FileIdentity dest;
  // An empty name is standard output itself, by the program's rule of old.
  if (dest_name.empty() || rt.platform.GetFileIdentity(dest_name, &dest) != 0) return {};
  return StreamsOnDestination{StreamReaches(rt, rt.std_output, dest),
                              StreamReaches(rt, rt.std_error, dest)};
}

void EndWithStreamsOnDestination(Runtime& rt, StreamsOnDestination streams) {
  // Standard output is preferred; null means both streams lead into the destination, and nothing
  // may be written.
  ConsoleStream* const free_stream = !streams.output ? &rt.OutStream
                                     : !streams.error ? &rt.ErrStream
                                                      : nullptr;
  if (free_stream != nullptr) {
    try {
      // Raised and caught on the spot, only to obtain the exception that WriteErrorLine takes.
      SetIoErrorFromOs(rt, kErrorAccessDenied);
      CheckIo(rt);
    } catch (const Exception& refused) {
      WriteErrorLine(rt, *free_stream, refused);
    }
  }
  EndProgram(rt, kStatusArgumentFault);
}

}  // namespace tolvane
