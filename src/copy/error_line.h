// The line that tells the user a failure stopped the run: "エラー: " and the failure's
// message.

#ifndef TOLVANE_COPY_ERROR_LINE_H_
#define TOLVANE_COPY_ERROR_LINE_H_

#include "rt/console_stream.h"
#include "rt/failures.h"

namespace tolvane {

struct Runtime;

// Each piece is checked as it is written: a failed write raises.
void WriteErrorLine(Runtime& rt, ConsoleStream& stream, const Exception& failure);

}  // namespace tolvane

#endif  // TOLVANE_COPY_ERROR_LINE_H_
