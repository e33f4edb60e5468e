// The promises held over a model of the destination's device, exhaustively for small
// copies: every fault class at every call it reaches, and a cut after every call with every
// state the device may then hold, each followed by reruns without faults. Larger copies
// get seeded random series (TOLVANE_MODEL_RUNS runs from TOLVANE_MODEL_SEED; a short
// series by default), each printing its seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "support/pattern_bytes.h"
#include "support/promise_explorer.h"

namespace tolvane {
namespace {

std::string Bytes(std::size_t size, unsigned seed) { return PatternBytes(size, seed); }

struct Source {
  const char* name;
  std::string bytes;
};

// Around the first stretch's block of 4 KiB, a few blocks, and a header of zeros (as an ISO
// image has) that moves the first stretch's end.
const std::vector<Source>& SmallSources() {
  static const std::vector<Source> sources = {
      {"0 bytes", ""},
      {"1 byte", Bytes(1, 1)},
      {"4095 bytes", Bytes(4095, 2)},
      {"4096 bytes", Bytes(4096, 3)},
      {"4097 bytes", Bytes(4097, 4)},
      {"three blocks and 5 bytes", Bytes(3 * 4096 + 5, 5)},
      {"8 KiB of zeros, then 4000 bytes", std::string(8192, '\0') + Bytes(4000, 6)},
  };
  return sources;
}

// Where the source's first stretch ends: the end of its first 4 KiB block with a byte other
// than zero.
std::size_t StretchEnd(const std::string& source) {
  const std::size_t first = source.find_first_not_of('\0');
  return first == std::string::npos ? source.size() : (first / 4096 + 1) * 4096;
}

// A destination the copy starts from, made for a source; none where it cannot be made.
struct Start {
  const char* name;
  std::function<std::optional<CopySubject>(const std::string& source)> make;
};

CopySubject Own(const std::string& source, std::optional<std::string> dest,
                std::optional<std::int64_t> lost_from = std::nullopt) {
  return CopySubject{source, std::move(dest), lost_from, true};
}

CopySubject Other(const std::string& source, std::string dest) {
  return CopySubject{source, std::move(dest), std::nullopt, false};
}

// A beginning of the source whose end a pull lost: zeros or stale bytes from a point after
// its first stretch to its size, 4/5 of the source's or the whole (a pull in the last
// write-through).
std::optional<CopySubject> WithLostEnd(const std::string& source, char lost, bool whole = false) {
  const std::size_t size = whole ? source.size() : source.size() - source.size() / 5;
  const std::size_t from = StretchEnd(source) + 100;
  if (from >= size) return std::nullopt;
  return Own(source, source.substr(0, from) + std::string(size - from, lost),
             static_cast<std::int64_t>(from));
}

const std::vector<Start>& Starts() {
  static const std::vector<Start> starts = {
      {"absent", [](const std::string& s) { return std::optional(Own(s, std::nullopt)); }},
      {"empty", [](const std::string& s) { return std::optional(Own(s, "")); }},
      {"a prefix",
       [](const std::string& s) -> std::optional<CopySubject> {
         if (s.size() < 2) return std::nullopt;
         return Own(s, s.substr(0, s.size() * 2 / 3));
       }},
      {"a prefix with a lost end of zeros", [](const std::string& s) { return WithLostEnd(s, '\0'); }},
      {"a prefix with a lost end of stale bytes", [](const std::string& s) { return WithLostEnd(s, '\x5a'); }},
      {"a whole copy with a lost end of zeros", [](const std::string& s) { return WithLostEnd(s, '\0', true); }},
      // Another version of the file: the same first stretch, a block of its own, then the
      // source's bytes again; where the source is too short for that, a file whose first
      // stretch differs after the same first half.
      {"another file with the same head",
       [](const std::string& s) -> std::optional<CopySubject> {
         if (s.size() < 2) return std::nullopt;
         const std::size_t head = StretchEnd(s);
         if (s.size() > head + 8192) {
           return Other(s, s.substr(0, head) + Bytes(4096, 99) +
                               s.substr(head + 4096, s.size() - 1 - head - 4096));
         }
         const std::size_t half = s.size() / 2;
         return Other(s, s.substr(0, half) + Bytes(s.size() - 1 - half, 99));
       }},
      {"a larger file", [](const std::string& s) { return std::optional(Other(s, s + "more")); }},
      {"an equal copy", [](const std::string& s) { return std::optional(Own(s, s)); }},
      {"an edited copy",
       [](const std::string& s) -> std::optional<CopySubject> {
         if (s.size() < 2) return std::nullopt;
         std::string edited = s.substr(0, s.size() - 1);
         const std::size_t at = s.size() > StretchEnd(s) + 4096 ? StretchEnd(s) + 10 : 0;
         edited[at] = static_cast<char>(edited[at] ^ 0x40);
         return Other(s, edited);
       }},
  };
  return starts;
}

void Report(const char* what, const Exploration& e, double seconds) {
  std::cout << what << ": " << e.runs << " runs (" << e.faulted_runs << " with a fault, " << e.cuts
            << " cut), " << e.crash_states << " crash states, at most " << e.most_calls
            << " calls a run, " << seconds << " s\n";
}

void ExpectNoneBroken(const Exploration& e) {
  EXPECT_EQ(e.broken_count, 0);
  for (const std::string& broken : e.broken) ADD_FAILURE() << broken;
}

class PromiseModelTest : public ::testing::TestWithParam<Source> {};

TEST_P(PromiseModelTest, EveryFaultAtEveryCallAndEveryCutKeepsThePromises) {
  const auto began = std::chrono::steady_clock::now();
  Exploration exploration;
  for (const std::int32_t buffer : {1500, 4096}) {
    for (const Start& start : Starts()) {
      const std::optional<CopySubject> subject = start.make(GetParam().bytes);
      if (!subject) continue;
      const CopyCase copy{std::string(GetParam().name) + " onto " + start.name + ", buffer " +
                              std::to_string(buffer),
                          CopyJob{GetParam().bytes, buffer}, *subject};
      ExploreEveryPath(copy, exploration);
    }
  }
  Report(GetParam().name,
         exploration, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  ExpectNoneBroken(exploration);
}

INSTANTIATE_TEST_SUITE_P(Sources, PromiseModelTest, ::testing::ValuesIn(SmallSources()),
                         [](const auto& info) { return "Source" + std::to_string(info.index); });

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : otherwise;
}

// Sources beyond one piece of the comparison (256 KiB) and buffers of every kind.
TEST(PromiseModelRandomTest, SeededSeriesOverLargerCopiesKeepThePromises) {
  const std::uint64_t seed = FromEnvironment("TOLVANE_MODEL_SEED", 20261231);
  const int runs = static_cast<int>(FromEnvironment("TOLVANE_MODEL_RUNS", 6));
  std::cout << "seed " << seed << ", " << runs << " runs a copy\n";
  const auto began = std::chrono::steady_clock::now();
  std::mt19937_64 random(seed);
  Exploration exploration;
  for (const std::size_t size : {std::size_t{70000}, std::size_t{300000}}) {
    const std::string source = Bytes(size, static_cast<unsigned>(random()));
    const std::int32_t buffer = static_cast<std::int32_t>(1000 + random() % 70000);
    for (const Start& start : Starts()) {
      const std::optional<CopySubject> subject = start.make(source);
      if (!subject) continue;
      const std::uint64_t copy_seed = random();
      const CopyCase copy{std::to_string(size) + " bytes onto " + start.name + ", buffer " +
                              std::to_string(buffer),
                          CopyJob{source, buffer}, *subject};
      ExploreAtRandom(copy, copy_seed, runs, exploration);
    }
  }
  Report("random", exploration,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  ExpectNoneBroken(exploration);
}

}  // namespace
}  // namespace tolvane
