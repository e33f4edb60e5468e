/*
 * Runs one copy over and over on a modelled machine and notes which promises broke, and where. A
 * run without faults comes first, and its trace gives the call positions at which faults and cuts
 * are then set, one by one or drawn at random. A faulted run is rerun in its own world; a cut run
 * is followed by reruns from the crash states and then from its own world, as a killed process
 * leaves it. One Explorer serves one copy and remembers which states it has rerun, while the
 * counts go to the caller's Exploration.
 */
#include "support/promise_explorer.h"

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

namespace tolvane {
namespace {

// Runs without faults after a faulted run or a cut: a write-back failure the device kept
// from an earlier run is told to the first of them, which then ends with the fallback line.
constexpr int kReruns = 3;
constexpr std::size_t kNotesKept = 40;

class Explorer {
 public:
  Explorer(const CopyCase& copy, Exploration& exploration) : copy_(copy), e_(exploration) {}

  RunResult Run(ModelWorld& world, const std::string& where,
                const std::function<void(ModelWorld&)>& arm) {
    RunResult run = RunOnce(world, copy_.job, arm);
    ++e_.runs;
    e_.most_calls = std::max<long>(e_.most_calls, world.model.Calls());
    // BrokenByRun also sets said_complete in `run`, so it has to come before the return: Rerun
    // decides by that field whether to stop.
    e_.Note(where, BrokenByRun(copy_.subject, run));
    return run;
  }

  // The fault gone (a source that shrank is back), runs until one says complete.
  void Rerun(ModelWorld& world, const std::string& where, bool first_stretch_unconfirmed = false) {
    world.fake.AddFile("src", copy_.job.source);
    // Judged before the first rerun, because the reruns change what the device holds.
    const bool owed = OwesCompletion(copy_.subject, world.DeviceView(), first_stretch_unconfirmed);
    for (int rerun = 1; rerun <= kReruns; ++rerun) {
      if (Run(world, where + ", rerun " + std::to_string(rerun), nullptr).said_complete) return;
    }
    // A copy that is not owed completion gets the same reruns, each still held to the promises,
    // but may end without a complete verdict.
    if (owed) e_.Note(where, {"the reruns without faults did not complete the copy"});
  }

  // Every state the cut may have left on the device, each rerun on a fresh machine; then
  // the process alone ended (killed), the machine going on with its cache and device.
  void AfterTheCut(ModelWorld& world, const std::string& where) {
    const bool refused = world.model.WriteThroughRefused();
    if (!world.fake.Exists("dst")) {
      FromCrashState(std::nullopt, where + ", no destination yet", refused);
    } else {
      // The crash states are taken before the killed rerun below, which goes on in this same world
      // and changes it.
      for (const CrashState& state : world.model.CrashStates(*world.Dest(), kMostKeptChoices)) {
        FromCrashState(state.image, where + ", " + state.how, refused);
      }
    }
    // The key joins what later runs can meet: the cached bytes, the stored ones, the device's view
    // and a failure still to be told.
    const std::string live = world.Dest().value_or("<none>") + '\1' + world.model.Stored() + '\1' +
                             world.DeviceView() + (world.model.ReportsFailureNext() ? "!" : "");
    if (seen_live_.insert(live).second) Rerun(world, where + ", killed", refused);
  }

  void FromCrashState(const std::optional<std::string>& image, const std::string& where,
                      bool first_stretch_unconfirmed) {
    ++e_.crash_states;
    if (image) {
      if (const auto broken = BrokenByImage(copy_.subject, *image)) e_.Note(where, {*broken});
    }
    // A repeated image is still counted and checked above; it is just not rerun. No destination
    // (nullopt) is a key of its own.
    if (!seen_images_.insert(image).second) return;
    ModelWorld world(copy_.job, image);
    Rerun(world, where, first_stretch_unconfirmed);
  }

  const CopyCase& copy() const { return copy_; }

 private:
  const CopyCase& copy_;
  Exploration& e_;
  std::set<std::optional<std::string>> seen_images_;
  std::set<std::string> seen_live_;
};

struct Baseline {
  std::vector<TracedCall> trace;
  std::vector<std::string> names;  // each call as the fake logged it
};

Baseline RunWithoutFaults(Explorer& explorer) {
  const CopyCase& copy = explorer.copy();
  ModelWorld world(copy.job, copy.subject.original);
  const RunResult run = explorer.Run(world, copy.name + ", no fault", nullptr);
  // Copied before any rerun, so both lists describe the faultless run; At reads them with one
  // shared index.
  Baseline baseline{world.model.Trace(), world.fake.calls};
  if (!run.said_complete) explorer.Rerun(world, copy.name + ", no fault");
  return baseline;
}

std::string At(const CopyCase& copy, const Baseline& baseline, std::size_t index) {
  const TracedCall& call = baseline.trace[index];
  return copy.name + ", call " + std::to_string(index + 1) + " (" + baseline.names[index] +
         (call.path ? " on " + *call.path : std::string()) + ")";
}

}  // namespace

void Exploration::Note(const std::string& where, const std::vector<std::string>& what) {
  for (const std::string& broken_promise : what) {
    ++broken_count;
    // The count goes on past the limit: a 41st broken promise raises broken_count but its text is
    // dropped.
    if (broken.size() < kNotesKept) broken.push_back(where + ": " + broken_promise);
  }
}

void ExploreEveryPath(const CopyCase& copy, Exploration& exploration) {
  Explorer explorer(copy, exploration);
  const Baseline baseline = RunWithoutFaults(explorer);
  for (std::size_t i = 0; i < baseline.trace.size(); ++i) {
    for (const FaultClass& fault : FaultClasses()) {
      if (!fault.reaches(baseline.trace[i])) continue;
      ModelWorld world(copy.job, copy.subject.original);
      ++exploration.faulted_runs;
      const std::string where = At(copy, baseline, i) + " failing with " + fault.name;
      explorer.Run(world, where, [&](ModelWorld& w) {
        fault.arm(w, copy.job, static_cast<int>(i + 1), baseline.trace[i]);
      });
      explorer.Rerun(world, where);
    }
  }
  // Runs one past the last index, so a trace of 3 calls is cut after 0, 1, 2 and 3 calls.
  for (std::size_t calls = 0; calls <= baseline.trace.size(); ++calls) {
    ModelWorld world(copy.job, copy.subject.original);
    ++exploration.cuts;
    const std::string where = copy.name + ", cut after call " + std::to_string(calls);
    explorer.Run(world, where, [calls](ModelWorld& w) { w.model.CutAfter(static_cast<int>(calls)); });
    explorer.AfterTheCut(world, where);
  }
}

void ExploreAtRandom(const CopyCase& copy, std::uint64_t seed, int count, Exploration& exploration) {
  Explorer explorer(copy, exploration);
  const Baseline baseline = RunWithoutFaults(explorer);
  std::mt19937_64 random(seed);
  // Plain remainders of mt19937_64 give the same draws with every standard library, which a std
  // distribution does not promise. `below` must not be zero, so the baseline needs at least one
  // call.
  const auto draw = [&](std::size_t below) { return static_cast<std::size_t>(random() % below); };
  const std::size_t calls = baseline.trace.size();
  for (int run = 0; run < count; ++run) {
    ModelWorld world(copy.job, copy.subject.original);
    std::string where = copy.name + ", seed " + std::to_string(seed) + " run " + std::to_string(run);
    std::vector<std::pair<std::size_t, const FaultClass*>> faults;
    for (std::size_t n = 1 + draw(3); n > 0; --n) {
      const std::size_t at = draw(calls);
      const FaultClass& fault = FaultClasses()[draw(FaultClasses().size())];
      // A fault that cannot reach its drawn call is dropped, not drawn again, so a run can carry
      // fewer faults than drawn, even none.
      if (!fault.reaches(baseline.trace[at])) continue;
      faults.emplace_back(at, &fault);
      where += ", " + std::string(fault.name) + " at call " + std::to_string(at + 1);
    }
    const bool cut = draw(2) == 0;
    // Drawn even when there is no cut, so that choice does not shift the later draws.
    const std::size_t cut_after = draw(calls + 1);
    if (cut) where += ", cut after call " + std::to_string(cut_after);
    ++exploration.faulted_runs;
    explorer.Run(world, where, [&](ModelWorld& w) {
      for (const auto& [at, fault] : faults) fault->arm(w, copy.job, static_cast<int>(at + 1), baseline.trace[at]);
      if (cut) w.model.CutAfter(static_cast<int>(cut_after));
    });
    if (cut) {
      ++exploration.cuts;
      explorer.AfterTheCut(world, where);
    } else {
      explorer.Rerun(world, where);
    }
  }
}

}  // namespace tolvane
