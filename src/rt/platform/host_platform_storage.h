// Where the host platform object lives. The entry points make it before the program's
// handlers for memory exhaustion are in place, so its making must not reach the heap:
// memory refused there could not end the program its own way. A platform class allocates
// through this storage (its own operator new and delete): its first object takes the one
// slot kept in static storage; another made while that one lives (in a test) goes on the heap.

#ifndef TOLVANE_RT_PLATFORM_HOST_PLATFORM_STORAGE_H_
#define TOLVANE_RT_PLATFORM_HOST_PLATFORM_STORAGE_H_

#include <atomic>
#include <cstddef>
#include <new>

namespace tolvane {

template <std::size_t kSize, std::size_t kAlignment>
class HostPlatformStorage {
 public:
  void* Allocate(std::size_t size) {
    if (size <= kSize && !taken_.exchange(true)) return slot_;
    return ::operator new(size);
  }

  void Free(void* object) {
    if (object == slot_) {
      taken_.store(false);
    } else {
      ::operator delete(object);
    }
  }

 private:
  alignas(kAlignment) unsigned char slot_[kSize];
  std::atomic<bool> taken_{false};
};

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_HOST_PLATFORM_STORAGE_H_
