// A model of the device under one file of the fake platform. Writes land in the cache; a
// write-through moves them to the device; a cut (a pull, a power loss) leaves on the device
// what the last write-through confirmed plus any of the writes handed over since, in the
// orders real file systems show: the data before the size (ext4's ordered mode), or the
// size before the data (exFAT and FAT after a pull), the bytes not kept then reading as
// zeros or as stale sectors. A write-back the device failed is told once, to the next
// write-through (the kernel's error sequence), and its bytes are gone from the device
// while the cache still shows them.

#ifndef TOLVANE_TESTS_SUPPORT_DEVICE_MODEL_H_
#define TOLVANE_TESTS_SUPPORT_DEVICE_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.h"

namespace tolvane {

// Thrown at the first call after a cut: the process ends there, and only what the device
// may hold remains.
struct ProcessCut {};
// Thrown when a run makes more calls than its bound: a loop that would never end.
struct CallBoundSpent {};

// A change handed to the cache and not yet confirmed on the device.
struct PendingChange {
  std::int64_t offset = 0;
  std::string bytes;                  // a write at `offset`
  std::optional<std::int64_t> size;   // or the file set to this size
};

// What the device may hold after a cut, and how it came to.
struct CrashState {
  std::string how;
  std::string image;
};

// One call as the model saw it: for choosing where a fault goes.
struct TracedCall {
  FakePlatform::Call call;
  std::optional<Handle> handle;
  std::optional<std::string> path;  // of an open file's handle
  int nth_on_handle = 0;            // of calls of this kind on this handle (or on none)
  bool writes_wait = false;         // the modelled file had unconfirmed changes
};

class DeviceModel final : public FakePlatform::Device {
 public:
  DeviceModel(FakePlatform& fake, std::string path);
  ~DeviceModel() override;
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // The device holds `image` and nothing waits.
  void Start(std::string image);
  // A new process: the calls are counted from 1 again, with no fault armed and `bound`
  // calls at most. What the device holds and what waits stay.
  void NewRun(int bound);

  // The nth call of the run fails with `error`. A write-through of the file that fails
  // other than by an interruption loses what waited (the kernel marks those pages clean).
  void FailCall(int nth, OsError error) { failures_[nth] = error; }
  // Before the nth call the device fails to write back what waits: it keeps none of it,
  // and the next write-through of the file is told, once.
  void LoseWriteBackAt(int nth) { lose_at_ = nth; }
  // The process ends after this many calls.
  void CutAfter(int calls) { cut_after_ = calls; }

  const std::vector<TracedCall>& Trace() const { return trace_; }
  int Calls() const { return calls_; }
  // The process was cut: whatever it did after, with every call refused, is not its own.
  bool CutFired() const { return cut_after_ && calls_ > *cut_after_; }
  bool ReportsFailureNext() const { return write_back_error_ != 0; }
  // A write-through of the file was answered as one the file system does not take in this
  // run: nothing of it could be confirmed, its first stretch included.
  bool WriteThroughRefused() const { return write_through_refused_; }

  // What a cut now may leave on the device, each image once, from at most `most_kept`
  // choices of the unconfirmed changes kept (every choice while that many cover them).
  std::vector<CrashState> CrashStates(const std::string& cache, std::size_t most_kept) const;
  // Every state a cut now may leave is `cache`; or has its size.
  bool Settled(const std::string& cache) const;
  bool SizeSettled(const std::string& cache) const;
  // The device's bytes as a read past the cache gives them now, and its stored image.
  std::string View(const std::string& cache) const;
  const std::string& Stored() const { return device_; }
  std::size_t Waiting() const { return pending_.size(); }

  // FakePlatform::Device
  OsError BeforeCall(FakePlatform::Call call, std::optional<Handle> handle) override;
  void Wrote(const std::string& path, std::int64_t offset, std::string_view bytes) override;
  void Resized(const std::string& path, std::int64_t size) override;
  OsError WriteThrough(const std::string& path, const std::string& cache) override;
  std::string DeviceView(const std::string& path, const std::string& cache) override;

 private:
  void Trace(FakePlatform::Call call, std::optional<Handle> handle);
  bool OnModelledFile(std::optional<Handle> handle) const;

  FakePlatform& fake_;
  std::string path_;
  std::string device_;
  std::vector<PendingChange> pending_;
  OsError write_back_error_ = 0;
  std::vector<TracedCall> trace_;
  int calls_ = 0;
  int bound_ = 0;
  std::map<int, OsError> failures_;
  std::optional<int> lose_at_;
  std::optional<int> cut_after_;
  bool write_through_refused_ = false;
};

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_DEVICE_MODEL_H_
