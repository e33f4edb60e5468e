// The copy's source: the end test, and what the sizes it showed during the run say. A
// source that grows is followed to its new size; one whose size falls below what it had
// earlier in this run has lost bytes under the copy: a share that went away, whose driver
// served zeros for what it no longer had and then a shorter file. What was copied may hold
// those zeros, so the run stops as at a failed read ("Read past end of file") and the
// report says incomplete whatever the sizes; the next run checks the destination's end
// against the source again.

#ifndef TOLVANE_COPY_COPY_SOURCE_H_
#define TOLVANE_COPY_COPY_SOURCE_H_

#include <cstdint>

#include "copy/block_file.h"

namespace tolvane {

struct Runtime;

class CopySource {
 public:
  // Works on `file`, the program's source record, which outlives it.
  explicit CopySource(BlockFile& file) : file_(file) {}
  CopySource(const CopySource&) = delete;
  CopySource& operator=(const CopySource&) = delete;

  // True when the copy has reached the source's end, its size taken afresh. A size below
  // the largest it showed before is raised as "Read past end of file", as is a failure to
  // take it.
  [[gnu::hot]] bool AtEnd(Runtime& rt);

  // One read of up to `count` bytes at the source's position; a short count is returned as
  // it is. Raises its failure.
  [[gnu::hot]] std::int32_t Read(Runtime& rt, char* buffer, std::int32_t count);

  // Asks the system to read `length` bytes from where the next read begins into its cache;
  // a hint, which nothing raises.
  void ReadAhead(Runtime& rt, std::int64_t length);

  // The largest size the source showed at an end test of this run.
  std::int64_t LargestSize() const { return largest_size_; }
  // Whether it showed a smaller one after it.
  bool Shrank() const { return shrank_; }
  // True when `size`, measured now, is less than the source had: bytes lost under the copy
  // (a share whose driver keeps the size a short read came to, after it went away).
  bool IsShorterThanBefore(std::int64_t size) const { return size < largest_size_; }

  // For a test that starts at the report: the sizes a copy saw. The program never calls it.
  void SetForTest(std::int64_t largest_size, bool shrank) {
    largest_size_ = largest_size;
    shrank_ = shrank;
  }

 private:
  BlockFile& file_;
  std::int64_t largest_size_ = 0;
  bool shrank_ = false;
};

}  // namespace tolvane

#endif  // TOLVANE_COPY_COPY_SOURCE_H_
