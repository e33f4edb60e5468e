/*
 * Passes text from posting threads to a writer through one buffer guarded by one mutex. Post
 * appends to it, Take empties it into the writer's batch and marks a write in progress, and
 * Written clears that mark. A failed write is remembered for good and ends later posts and waits
 * at once.
 */
#include "rt/console_mailbox.h"

#include <cstring>

namespace tolvane {

OsError ConsoleMailbox::Post(std::string_view text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_ != 0) return failure_;
    // With 16000 bytes queued, 384 more fit and 385 are refused.
    if (text.size() > kCapacity - queued_size_) return kErrorBusy;
    std::memcpy(queued_.data() + queued_size_, text.data(), text.size());
    queued_size_ += text.size();
  }
  changed_.notify_all();
  return 0;
}

bool ConsoleMailbox::WaitUntilWritten(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] {
    return failure_ != 0 || (queued_size_ == 0 && !writing_);
  });
}

std::size_t ConsoleMailbox::Take(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || queued_size_ > 0; });
  // Stopping wins over text still queued, which is then not handed out.
  if (stopped_) return 0;
  const std::size_t size = queued_size_;
  std::memcpy(batch.data(), queued_.data(), size);
  queued_size_ = 0;
  // Set under the lock that emptied the queue, so WaitUntilWritten cannot mistake a batch in hand
  // for one written.
  writing_ = true;
  return size;
}

void ConsoleMailbox::Written(OsError result) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    writing_ = false;
    if (result != 0 && failure_ == 0) {
      failure_ = result;
      queued_size_ = 0;
    }
  }
  changed_.notify_all();
}

void ConsoleMailbox::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace tolvane
