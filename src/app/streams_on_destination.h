// Whether standard output or standard error writes into the destination's own file: a
// redirection onto it (`> dst.bin`, `>> dst.bin`) or a destination named after the stream
// (/dev/stdout). The program's lines would then land inside the copy, and every later run
// would measure them as copied bytes, so such a run is refused before anything is opened.

#ifndef TOLVANE_APP_STREAMS_ON_DESTINATION_H_
#define TOLVANE_APP_STREAMS_ON_DESTINATION_H_

#include <string>

namespace tolvane {

struct Runtime;

struct StreamsOnDestination {
  bool output = false;
  bool error = false;
  bool Any() const { return output || error; }
};

// Only a regular file counts: a terminal or /dev/null shared by a stream and the
// destination holds nothing a line could spoil. A destination that cannot be looked at
// (absent, say) is no stream's file.
StreamsOnDestination FindStreamsOnDestination(Runtime& rt, const std::string& dest_name);

// Ends the run with status 1 and the error line for a refused access on a stream that is
// not the destination: standard output, or standard error when standard output is the
// destination; no line at all when both are.
[[noreturn]] void EndWithStreamsOnDestination(Runtime& rt, StreamsOnDestination streams);

}  // namespace tolvane

#endif  // TOLVANE_APP_STREAMS_ON_DESTINATION_H_
