// What the file layer is doing with the copy's two files, kept for the person at a
// terminal: the operation under way, for a watcher on another thread that tells when one
// has not returned for a while. (What failed is the failure record's: copy/file_failure.h.)
//
// Only the program's thread writes here. The operation under way is one relaxed atomic
// store at the start and one at the end of an operation (a plain store on the usual
// processors), which costs the copy nothing next to the system call between them.

#ifndef TOLVANE_COPY_FILE_ACTIVITY_H_
#define TOLVANE_COPY_FILE_ACTIVITY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>


namespace tolvane {

enum class FileRole : std::uint8_t { kSource, kDestination };

enum class FileOperation : std::uint8_t {
  kNone,
  kOpening,
  kMeasuring,
  kPositioning,
  kReading,
  kWriting,
  kWritingThrough,
  kCuttingBack,
  kClosing,
  kLookingUp,  // whether the file still has a name
};
inline constexpr std::size_t kFileOperationCount = 10;

// An operation as another thread sees it: `serial` moves on with every operation begun, so
// that the same operation seen twice is known to have lasted between the two looks.
struct OperationUnderWay {
  std::uint32_t serial = 0;
  FileRole role = FileRole::kSource;
  FileOperation operation = FileOperation::kNone;
  bool operator==(const OperationUnderWay&) const = default;
};

class FileActivity {
 public:
  // The program's thread, around each operation.
  void Begin(FileRole role, FileOperation operation) {
    ++serial_;
    under_way_.store(serial_ << 8 | static_cast<std::uint32_t>(role) << 4 |
                         static_cast<std::uint32_t>(operation),
                     std::memory_order_relaxed);
  }
  void End() { under_way_.store(serial_ << 8, std::memory_order_relaxed); }

  // Any thread.
  OperationUnderWay UnderWay() const {
    const std::uint32_t word = under_way_.load(std::memory_order_relaxed);
    return {word >> 8, static_cast<FileRole>(word >> 4 & 0xF),
            static_cast<FileOperation>(word & 0xF)};
  }

 private:
  std::uint32_t serial_ = 0;
  std::atomic<std::uint32_t> under_way_{0};
};

}  // namespace tolvane

#endif  // TOLVANE_COPY_FILE_ACTIVITY_H_
