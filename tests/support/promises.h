// The promises the program makes to whoever trusts it with a copy, stated once as checks
// that any run over the fake platform and its device model can be held to: what a verdict
// line says is true on the device, no byte a destination held is lost or changed (but the
// lost end of the source's own copy, mended back to the source's bytes), every run ends
// within a bound of calls, and a copy of the source that a run left can be completed.

#ifndef TOLVANE_TESTS_SUPPORT_PROMISES_H_
#define TOLVANE_TESTS_SUPPORT_PROMISES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The copy a series of runs works on, and what its destination held before the first.
struct CopySubject {
  std::string source;
  std::optional<std::string> original;  // none: there was no destination
  // Where the original's lost end begins, when it is the source's own copy with one: from
  // there on, its bytes may be written again with the source's.
  std::optional<std::int64_t> lost_end_from;
  // The original is the source's own copy (or a beginning of it, or none): the runs owe it
  // completion. Another file's bytes are left as they are and never called complete.
  bool own_copy = false;
};

// How a run ended, and what it left.
struct RunResult {
  enum class End { kReturned, kExited, kEscaped, kCut, kOverBound };
  End end = End::kReturned;
  int status = 0;
  std::string out;          // what it wrote on standard output
  bool fault_fired = false;  // an injected failure reached it, or a failed write-back was told
  std::optional<std::string> dest_before;  // the destination's bytes when it began
  std::optional<std::string> dest_after;   // and when it ended
  bool settled = false;     // whatever a cut now does, the device holds `dest_after`
  bool size_settled = false;  // or at least its size
  bool said_complete = false;
};

// The promises a run that ended (not cut) broke, each as a sentence; none when it kept them.
std::vector<std::string> BrokenByRun(const CopySubject& subject, RunResult& run);

// The promise an image of the destination (after a run, or what a cut left on the device)
// broke: a byte the original held below its size changed, other than a lost end's.
std::optional<std::string> BrokenByImage(const CopySubject& subject, const std::string& image);

// Whether runs without faults owe this image completion: the source's own copy, unless it
// lies where the program's reach ends by design: a cut inside a fresh copy's first stretch
// (its beginning may then look like another file's), or a device that kept some blocks
// after the first it lost (which looks like another version of the file).
// When no write-through could be confirmed (the file system refused them), the first
// stretch was never confirmed either, and a cut may leave it wrong at any size.
bool OwesCompletion(const CopySubject& subject, const std::string& image,
                    bool first_stretch_unconfirmed = false);

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_PROMISES_H_
