// The copy phase: open both files, resume at the destination's size, and copy the rest
// of the source block by block until its end or the first failure. A failure becomes
// the line "エラー: " and its message. Both files are left open for the report.

#ifndef TOLVANE_COPY_COPY_PHASE_H_
#define TOLVANE_COPY_COPY_PHASE_H_

#include <cstdint>

namespace tolvane {

// Where the system ends a process that goes over a memory limit, the copy buffer must
// leave this much room under it for the program itself (its stack, its other memory, the
// tables the system keeps to map the buffer).
inline constexpr std::uint64_t kRoomForTheProgram = 8 << 20;

struct Runtime;
struct ProgramState;

void RunCopyPhase(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_COPY_PHASE_H_
