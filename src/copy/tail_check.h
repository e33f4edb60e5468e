// The check a resumed copy makes of what an earlier run left at the destination's end. A
// run cut off in the middle (a pulled stick) can leave a file system that stored the
// file's size before its data reached the device: the end of the destination then holds
// zeros or old bytes that its size counts as copied. The checkpoints bound that stretch
// (kUnconfirmedReach), so a resumed run compares the destination's last stretch (the
// window) with the source, as the device holds it, and writes the source's bytes again
// from the first byte that differs.
//
// Rewriting bytes below the resume point is the one thing the program does to bytes a user
// already had, so it is done only to this source's own copy, on evidence:
//   - the destination is not larger than the source;
//   - its first stretch (up to the end of the source's first 4 KiB block that holds a byte
//     other than zero, which every copy writes through before anything beyond it) agrees
//     with the source's whole;
//   - between the first stretch and the window it agrees with the source: whole when that
//     region is small, at kSamples places spread over it otherwise;
//   - in the window it differs as a lost tail does: from its first difference on, no block
//     agrees with the source again unless both hold only zeros. Another version of the
//     file, or a copy edited after it was made, agrees again after its first difference.
// Everything is compared before anything is written. A destination that fails the evidence
// is left as it is and extended from its own end; where the comparison found that it
// differs, the run cannot say its copy is complete.

#ifndef TOLVANE_COPY_TAIL_CHECK_H_
#define TOLVANE_COPY_TAIL_CHECK_H_

#include <cstdint>


namespace tolvane {

struct ProgramState;
struct Runtime;

// How many places below the window are compared when the region there is larger than that
// many blocks of kFirstStretch bytes; a smaller region is compared whole.
inline constexpr int kSamples = 64;

// Checks and mends an existing destination's end before the copy resumes, then leaves
// both files at the resume point. It never changes the destination's size and never writes
// a byte it has not just read from the source at the same offset; once something was
// rewritten, it is written through before the copy goes on. Until it has finished (from
// the moment an existing destination is positioned at its resume point), the destination
// says its tail is unsettled, so a failure before it or anywhere in it (to measure,
// position, read, judge, write, write through) ends the run without "complete".
void CheckTheTail(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_TAIL_CHECK_H_
