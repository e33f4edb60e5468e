// One run of the whole program (the driver) over the fake platform with the device model
// under its destination, and the faults a run can meet, each armed at one call.

#ifndef TOLVANE_TESTS_SUPPORT_MODEL_RUN_H_
#define TOLVANE_TESTS_SUPPORT_MODEL_RUN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "support/device_model.h"
#include "support/fake_platform.h"
#include "support/promises.h"

namespace tolvane {

// A copy to make: the source's bytes and the buffer size it is copied with.
struct CopyJob {
  std::string source;
  std::int32_t buffer = 0;
};

// The files and the device under the destination, as one machine keeps them from run to
// run: the source as "src", the destination (when there is one) as "dst", its device
// holding what its cache holds.
struct ModelWorld {
  ModelWorld(const CopyJob& job, const std::optional<std::string>& dest);
  ModelWorld(const ModelWorld&) = delete;
  ModelWorld& operator=(const ModelWorld&) = delete;

  std::optional<std::string> Dest() const { return fake.FileBytes("dst"); }
  // What a read of the destination past the cache gives now.
  std::string DeviceView() const { return model.View(Dest().value_or("")); }

  FakePlatform fake;
  DeviceModel model{fake, "dst"};
};

// The most calls a run of `job` may make: a few for each block and each piece compared,
// and room for the start and the end.
int CallBound(const CopyJob& job);

// Runs the program once, with the faults `arm` sets (after the count of calls restarts),
// and gives how it ended and what it left.
RunResult RunOnce(ModelWorld& world, const CopyJob& job,
                  const std::function<void(ModelWorld&)>& arm = nullptr);

// A fault a call can meet, armed at the nth call of a run: the error classes the program
// tells apart, short counts, a source that shrinks, a write-back the device failed.
struct FaultClass {
  const char* name;
  // Whether the fault can reach this call; how it is armed there.
  bool (*reaches)(const TracedCall& call);
  void (*arm)(ModelWorld& world, const CopyJob& job, int nth, const TracedCall& call);
};

std::span<const FaultClass> FaultClasses();

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_MODEL_RUN_H_
