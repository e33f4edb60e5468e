// The completion report, run after the copy phase however it ended: one line saying
// whether the destination now has the source's size and how many bytes this run added
// (or, when the sizes cannot be read, that the drive is gone), then both files closed.

#ifndef TOLVANE_COPY_COMPLETION_REPORT_H_
#define TOLVANE_COPY_COMPLETION_REPORT_H_

namespace tolvane {

struct Runtime;
struct ProgramState;

// Absorbs every failure of its own except a failed write of the fallback line.
void ReportOutcome(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_COMPLETION_REPORT_H_
