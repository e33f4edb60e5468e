// Runs a copy under every fault at every call and every cut with every state the device
// model allows after it, holds each run and each rerun to the promises, and counts what it
// explored. Reruns go on without faults until the copy completes, at most three times.

#ifndef TOLVANE_TESTS_SUPPORT_PROMISE_EXPLORER_H_
#define TOLVANE_TESTS_SUPPORT_PROMISE_EXPLORER_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/model_run.h"
#include "support/promises.h"

namespace tolvane {

// The most choices of kept changes a cut is explored with (all of them up to four
// unconfirmed changes), each in the three orders.
inline constexpr std::size_t kMostKeptChoices = 16;

struct Exploration {
  long runs = 0;           // every run of the program
  long faulted_runs = 0;   // runs with a fault armed at one call
  long cuts = 0;           // runs cut after a call
  long crash_states = 0;   // states a cut left (each rerun once per copy when the same)
  long most_calls = 0;     // the most calls one run made
  long broken_count = 0;
  std::vector<std::string> broken;  // the first of them, with where they were found

  void Note(const std::string& where, const std::vector<std::string>& what);
};

// A copy and the destination it starts from.
struct CopyCase {
  std::string name;
  CopyJob job;
  CopySubject subject;
};

// Every fault class at every call it reaches, and a cut after every call with every crash
// state; each followed by reruns.
void ExploreEveryPath(const CopyCase& copy, Exploration& exploration);

// `count` runs, each with one to three faults at calls drawn from `seed` and a cut at a
// drawn call with a drawn crash state, each followed by reruns.
void ExploreAtRandom(const CopyCase& copy, std::uint64_t seed, int count, Exploration& exploration);

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_PROMISE_EXPLORER_H_
