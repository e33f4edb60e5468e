#include "rt/platform/host_platform_storage.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tolvane {
namespace {

TEST(HostPlatformStorageTest, TheFirstObjectTakesTheStaticSlotAndAnotherMadeBesideItTheHeap) {
  HostPlatformStorage<64, 16> storage;
  void* first = storage.Allocate(64);
  void* second = storage.Allocate(64);
  EXPECT_NE(first, second);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
  storage.Free(second);
  storage.Free(first);
  // Once freed, the slot serves the next object again.
  EXPECT_EQ(storage.Allocate(64), first);
  storage.Free(first);
  // An object larger than the slot never takes it.
  void* larger = storage.Allocate(65);
  EXPECT_NE(larger, first);
  storage.Free(larger);
}

}  // namespace
}  // namespace tolvane
