// The check a resumed copy makes of what an earlier run left at the destination's end. A
// run cut off in the middle (a pulled stick) can leave a file system that stored the
// file's size before its data reached the device: the end of the destination then holds
// zeros or old bytes that its size counts as copied. The checkpoints bound that stretch
// (kUnconfirmedReach), so a resumed run compares the destination's last stretch with the
// source, as the device holds it, and writes the source's bytes again from the first byte
// that differs.

#ifndef TOLVANE_COPY_TAIL_CHECK_H_
#define TOLVANE_COPY_TAIL_CHECK_H_

#include <cstdint>

#include "copy/program_state.h"

namespace tolvane {

struct Runtime;

// Compares and mends an existing destination's last stretch before the copy resumes, then
// leaves both files at the resume point. The destination counts as a copy of this source only
// when its first stretch (kFirstStretch) agrees with the source's; another file is
// extended as it is, never rewritten. It never changes the destination's size, never writes a
// byte it has not just read from the source at the same offset, and leaves a destination
// whose beginning differs from the source's alone. A failure to read either file ends the
// run as any failure does, before anything is written; once something was rewritten, it
// is written through before the copy goes on.
void CheckTheTail(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_TAIL_CHECK_H_
