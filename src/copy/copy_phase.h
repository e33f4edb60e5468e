// The copy phase: open both files, resume at the destination's size, and copy the rest
// of the source block by block until its end or the first failure. A failure becomes
// the line "エラー: " and its message. Both files are left open for the report.

#ifndef TOLVANE_COPY_COPY_PHASE_H_
#define TOLVANE_COPY_COPY_PHASE_H_

namespace tolvane {

struct Runtime;
struct ProgramState;

void RunCopyPhase(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_COPY_PHASE_H_
