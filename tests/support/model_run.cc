/*
 * Runs the program's driver over a fake platform and a model, and lists the faults that can be put
 * into such a run. A row of the fault table pairs a predicate, which picks calls from a trace,
 * with a function that arms the fault at the picked call. RunOnce begins a new run in the model,
 * arms the fault, drives the copy until it exits or is stopped, and then reads the outcome. The
 * world outlives the run, so its files and console text carry over when it is used again.
 */
#include "support/model_run.h"

#include <vector>

#include "app/driver.h"
#include "copy/program_state.h"
#include "rt/os_error.h"
#include "rt/runtime.h"
#include "rt/termination.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

// A call without a handle, such as one by path, counts as a file call; handles 0 to 2 are the
// standard streams and do not.
bool OnAFile(const TracedCall& call) { return !call.handle || *call.handle > FakePlatform::kStdErr; }

bool OnTheDestination(const TracedCall& call) { return call.path == std::string("dst"); }

bool OnTheSource(const TracedCall& call) { return call.path == std::string("src"); }

bool Any(const TracedCall& call) { return OnAFile(call); }

bool Stores(const TracedCall& call) {
  return OnAFile(call) && (call.call == Call::kWriteFile || call.call == Call::kFlushFileBuffers ||
                           call.call == Call::kSetEndOfFile || call.call == Call::kOpenFile);
}

// EINVAL: a write-through of a regular file so answered confirms nothing (ext4 gave it
// after its device lost the writes); elsewhere it is an invalid parameter.
bool TakesInvalid(const TracedCall& call) {
  return OnAFile(call) && call.call != Call::kOpenFile && call.call != Call::kCloseHandle &&
         call.handle.has_value();
}

bool Opens(const TracedCall& call) { return call.call == Call::kOpenFile; }

bool ReadsAFile(const TracedCall& call) { return call.call == Call::kReadFile && OnAFile(call); }

bool WritesTheDestination(const TracedCall& call) {
  return call.call == Call::kWriteFile && OnTheDestination(call);
}

bool ReadsTheSource(const TracedCall& call) { return call.call == Call::kReadFile && OnTheSource(call); }

bool WhileWritesWait(const TracedCall& call) { return OnAFile(call) && call.writes_wait; }

template <OsError kError>
void FailWith(ModelWorld& world, const CopyJob&, int nth, const TracedCall&) {
  world.model.FailCall(nth, kError);
}

void FailInvalid(ModelWorld& world, const CopyJob&, int nth, const TracedCall& call) {
  world.model.FailCall(nth, call.call == Call::kFlushFileBuffers ? kErrorInvalidFunction
                                                                 : kErrorInvalidParameter);
}

constexpr std::int32_t kShortCount = 100;

// The fake counts reads per handle, so this passes nth_on_handle and not the run-wide number. It
// dereferences the handle, so its predicate must pick only calls that have one.
void ReadShort(ModelWorld& world, const CopyJob&, int, const TracedCall& call) {
  world.fake.ShortRead(*call.handle, call.nth_on_handle, kShortCount);
}

void WriteShort(ModelWorld& world, const CopyJob&, int, const TracedCall& call) {
  world.fake.ShortWrite(*call.handle, call.nth_on_handle, kShortCount);
}

// The picked read still gets its bytes; the cut comes after it. A source of 1001 bytes is left
// with 500.
void ShrinkTheSource(ModelWorld& world, const CopyJob& job, int, const TracedCall& call) {
  world.fake.ResizeAfterRead(*call.handle, call.nth_on_handle,
                             static_cast<std::int64_t>(job.source.size() / 2));
}

void LoseTheWriteBack(ModelWorld& world, const CopyJob&, int nth, const TracedCall&) {
  world.model.LoseWriteBackAt(nth);
}

// EINTR for ever: the platform tries a call 64 times, then the interruption stands as its
// failure, which has no number of its own (ERROR_GEN_FAILURE).
const FaultClass kFaultClasses[] = {
    {"EIO", &Any, &FailWith<kErrorIoDevice>},
    {"ENOSPC", &Stores, &FailWith<kErrorDiskFull>},
    {"EINTR for ever", &Any, &FailWith<kErrorGenFailure>},
    {"EINVAL", &TakesInvalid, &FailInvalid},
    {"EAGAIN from a lock", &Opens, &FailWith<kErrorSharingViolation>},
    {"short read", &ReadsAFile, &ReadShort},
    {"short write", &WritesTheDestination, &WriteShort},
    {"source shrinks", &ReadsTheSource, &ShrinkTheSource},
    {"write-back lost", &WhileWritesWait, &LoseTheWriteBack},
};

}  // namespace

// Without a destination no "dst" entry is made, yet the model starts from empty bytes, as it does
// for an empty file.
ModelWorld::ModelWorld(const CopyJob& job, const std::optional<std::string>& dest) {
  fake.AddFile("src", job.source);
  if (dest) fake.AddFile("dst", *dest);
  model.Start(dest.value_or(""));
  // Regular files are measured with one call, as the systems measure them; the clock moves
  // on so that checkpoints fall every few blocks.
  fake.sizes_in_one_call = true;
  fake.clock_step_ms = 400;
}

// The buffer must not be zero. With 100000 bytes and a buffer of 4096, blocks is 24 + 24 + 2 = 50
// and the bound 600 calls.
int CallBound(const CopyJob& job) {
  const auto size = static_cast<std::int64_t>(job.source.size());
  const std::int64_t blocks = size / job.buffer + size / (4 << 10) + 2;
  return static_cast<int>(200 + 8 * blocks);
}

RunResult RunOnce(ModelWorld& world, const CopyJob& job,
                  const std::function<void(ModelWorld&)>& arm) {
  world.model.NewRun(CallBound(job));
  if (arm) arm(world);
  RunResult run;
  run.dest_before = world.Dest();
  std::string& out = world.fake.console[FakePlatform::kStdOut];
  // Console text piles up over the runs of one world, so only what follows this mark belongs to
  // this run.
  const std::size_t out_from = out.size();
  const int injected = world.fake.InjectedFailures();
  {
    Runtime rt{world.fake};
    StartRuntime(rt);
    ProgramState state;
    try {
      RunDriver(rt, state, {"tolvane", "src", "dst", std::to_string(job.buffer)});
    } catch (const FakeProcessExit& exit) {
      run.end = RunResult::End::kExited;
      run.status = exit.status;
    } catch (const ProcessCut&) {
      run.end = RunResult::End::kCut;
    } catch (const CallBoundSpent&) {
      run.end = RunResult::End::kOverBound;
    } catch (...) {
      run.end = RunResult::End::kEscaped;
    }
    // Reached however the driver ended, since the last handler takes every other exception.
    StopRuntime(rt);
  }
  // A run that was cut may leave handles open, and they must not live on into the next one.
  world.fake.ReleaseHandles();
  // A cut that fired outranks the ending recorded above, even if the exception never got as far as
  // the handlers here.
  if (world.model.CutFired()) run.end = RunResult::End::kCut;
  run.out = out.substr(out_from);
  run.fault_fired = arm != nullptr || world.fake.InjectedFailures() != injected;
  run.dest_after = world.Dest();
  run.settled = world.model.Settled(run.dest_after.value_or(""));
  run.size_settled = world.model.SizeSettled(run.dest_after.value_or(""));
  return run;
}

std::span<const FaultClass> FaultClasses() { return kFaultClasses; }

}  // namespace tolvane
