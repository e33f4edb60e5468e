/*
 * Puts message pieces on one line of standard output, checking after every write so that a failure
 * raises at once, before the exit with status 1 is reached.
 */
#include "app/argument_messages.h"

#include "rt/io_result.h"
#include "rt/runtime.h"
#include "rt/termination.h"

namespace tolvane {

void WriteArgumentMessage(Runtime& rt, std::initializer_list<StoredMessage> pieces) {
  for (const StoredMessage piece : pieces) {
    WriteStored(rt, rt.OutStream, piece);
    CheckIo(rt);
  }
  EndLine(rt, rt.OutStream);
  CheckIo(rt);
}

void EndWithArgumentMessage(Runtime& rt, std::initializer_list<StoredMessage> pieces) {
  WriteArgumentMessage(rt, pieces);
  EndProgram(rt, kStatusArgumentFault);
}

}  // namespace tolvane
