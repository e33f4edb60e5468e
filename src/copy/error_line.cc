/*
 * Writes the head, the failure's message and the line end as separate pieces, checking after each,
 * so nothing follows a piece that failed.
 */
#include "copy/error_line.h"

#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

constexpr StoredMessage kErrorHead("\x83\x47\x83\x89\x81\x5b\x3a\x20", "エラー: ");

}  // namespace

void WriteErrorLine(Runtime& rt, ConsoleStream& stream, const Exception& failure) {
  WriteStored(rt, stream, kErrorHead);
  CheckIo(rt);
  WriteText(rt, stream, RunTimeText{failure.Message(), 0});
  CheckIo(rt);
  EndLine(rt, stream);
  CheckIo(rt);
}

}  // namespace tolvane
