// The copy as the person at a terminal sees it move: after each block the copy publishes
// its figures here, and a watcher on the ticker's thread turns them, with the operation
// the file layer has under way, into the status line a few times a second.
//
// The watcher only ever reads what is published (atomics) and writes to the terminal: it
// never touches the copy, its failures or its lines. The copy's part is one call per
// block, a few plain stores, with the clock reading the loop takes anyway.

#ifndef TOLVANE_COPY_COPY_PROGRESS_H_
#define TOLVANE_COPY_COPY_PROGRESS_H_

#include <array>
#include <atomic>
#include <cstdint>

#include "copy/file_activity.h"
#include "copy/progress_text.h"

namespace tolvane {

class Platform;
class Terminal;

class CopyProgress {
 public:
  // How often the watcher looks, and how long an operation must have lasted before the
  // status line says what it waits for.
  static constexpr std::uint32_t kTickMilliseconds = 500;
  static constexpr std::int64_t kWaitShownAfterMilliseconds = 2000;
  // The rate is taken over this last stretch of time.
  static constexpr std::int64_t kRateWindowMilliseconds = 5000;

  // The program's thread, after each block that was written: the destination's size when
  // the run began and now, the source's size, and the clock's reading of that moment.
  void NoteBlock(std::int64_t resume_offset, std::int64_t position, std::int64_t source_size,
                 std::uint64_t now_ms) {
    resume_offset_.store(resume_offset, std::memory_order_relaxed);
    position_.store(position, std::memory_order_relaxed);
    source_size_.store(source_size, std::memory_order_relaxed);
    // Last, with release: a watcher that sees this reading sees the figures of its block.
    noted_at_ms_.store(now_ms, std::memory_order_release);
  }

  // Ties the watcher to what it shows and where, before the ticker starts.
  void Prepare(Platform& platform, Terminal& terminal, const FileActivity& activity,
               const NumberFormat& format, const StatusWords& words = {});

  // One look: the watcher's work, on the ticker's thread (or a test's).
  void Tick();

 private:
  struct Sample {
    std::uint64_t at_ms = 0;
    std::int64_t position = 0;
  };

  // The watcher's own state; only its thread touches it.
  double Rate(std::uint64_t now_ms) const;
  const Waiting* WaitingNow(std::uint64_t now_ms, Waiting* waiting);

  // Published by the program's thread.
  std::atomic<std::int64_t> resume_offset_{0};
  std::atomic<std::int64_t> position_{-1};  // -1: no block yet
  std::atomic<std::int64_t> source_size_{0};
  std::atomic<std::uint64_t> noted_at_ms_{0};

  // Set by Prepare.
  Platform* platform_ = nullptr;
  Terminal* terminal_ = nullptr;
  const FileActivity* activity_ = nullptr;
  NumberFormat format_;
  StatusWords words_;

  // The watcher's.
  static constexpr std::size_t kSamples = 32;
  std::array<Sample, kSamples> samples_{};
  std::size_t sample_count_ = 0;  // all samples taken; the last kSamples are kept
  OperationUnderWay watched_;
  std::uint64_t watched_since_ms_ = 0;
};

// Starts the watcher when a person reads the terminal; nothing otherwise. The terminal's
// close at the program's end stops it.
void StartShowingProgress(Platform& platform, Terminal& terminal, CopyProgress& progress,
                          const FileActivity& activity, const NumberFormat& format);

}  // namespace tolvane

#endif  // TOLVANE_COPY_COPY_PROGRESS_H_
