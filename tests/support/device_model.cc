#include "support/device_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "rt/os_error.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

// What a sector the file system gave the file without writing it may hold: an older
// file's bytes, never the source's (no source in the tests holds this byte).
constexpr char kStale = '\xa5';

// Applies the changes `kept` chooses, in order, to `image`; a write beyond its end leaves
// the gap as `gap` gives it.
std::string Applied(std::string image, const std::vector<PendingChange>& changes,
                    std::uint32_t kept, char gap) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if ((kept & (1u << i)) == 0) continue;
    const PendingChange& change = changes[i];
    if (change.size) {
      image.resize(static_cast<std::size_t>(*change.size), gap);
      continue;
    }
    const auto end = static_cast<std::size_t>(change.offset) + change.bytes.size();
    if (image.size() < end) image.resize(end, gap);
    image.replace(static_cast<std::size_t>(change.offset), change.bytes.size(), change.bytes);
  }
  return image;
}

std::string Sized(std::string image, std::size_t size, char gap) {
  image.resize(size, gap);
  return image;
}

// The choices of kept changes among `count`: all of them while they are at most `most`,
// otherwise each beginning of the order and each change lost alone.
std::vector<std::uint32_t> KeptChoices(std::size_t count, std::size_t most) {
  std::vector<std::uint32_t> choices;
  const std::uint32_t all = count >= 32 ? ~0u : (1u << count) - 1;
  if (count < 32 && (std::size_t{1} << count) <= most) {
    for (std::uint32_t kept = 0; kept <= all; ++kept) choices.push_back(kept);
    return choices;
  }
  for (std::size_t n = 0; n <= count && n < 32; ++n) choices.push_back((1u << n) - 1);
  for (std::size_t lost = 0; lost < count && lost < 32; ++lost) choices.push_back(all & ~(1u << lost));
  return choices;
}

}  // namespace

DeviceModel::DeviceModel(FakePlatform& fake, std::string path)
    : fake_(fake), path_(std::move(path)) {
  fake_.device = this;
}

DeviceModel::~DeviceModel() { fake_.device = nullptr; }

void DeviceModel::Start(std::string image) {
  device_ = std::move(image);
  pending_.clear();
  write_back_error_ = 0;
}

void DeviceModel::NewRun(int bound) {
  trace_.clear();
  calls_ = 0;
  bound_ = bound;
  failures_.clear();
  lose_at_.reset();
  cut_after_.reset();
  write_through_refused_ = false;
}

bool DeviceModel::OnModelledFile(std::optional<Handle> handle) const {
  return handle && fake_.PathOf(*handle) == path_;
}

void DeviceModel::Trace(Call call, std::optional<Handle> handle) {
  int nth = 1;
  for (const TracedCall& earlier : trace_) {
    if (earlier.call == call && earlier.handle == handle) ++nth;
  }
  trace_.push_back(TracedCall{call, handle, handle ? fake_.PathOf(*handle) : std::nullopt, nth,
                              !pending_.empty()});
}

OsError DeviceModel::BeforeCall(Call call, std::optional<Handle> handle) {
  ++calls_;
  if (cut_after_ && calls_ > *cut_after_) throw ProcessCut{};
  if (calls_ > bound_) throw CallBoundSpent{};
  Trace(call, handle);
  if (lose_at_ == calls_ && !pending_.empty()) {
    pending_.clear();
    write_back_error_ = kErrorIoDevice;
  }
  // Faults reach files only: a failed write of a line on standard output ends the program
  // as designed (status 217), which no promise here is about.
  const auto failure = failures_.find(calls_);
  if (failure == failures_.end() || (handle && *handle <= FakePlatform::kStdErr)) return 0;
  if (call == Call::kFlushFileBuffers && OnModelledFile(handle)) {
    if (failure->second != kErrorGenFailure) pending_.clear();
    write_through_refused_ = write_through_refused_ || failure->second == kErrorInvalidFunction;
  }
  return failure->second;
}

void DeviceModel::Wrote(const std::string& path, std::int64_t offset, std::string_view bytes) {
  if (path == path_) pending_.push_back(PendingChange{offset, std::string(bytes), std::nullopt});
}

void DeviceModel::Resized(const std::string& path, std::int64_t size) {
  if (path == path_) pending_.push_back(PendingChange{0, {}, size});
}

OsError DeviceModel::WriteThrough(const std::string& path, const std::string& cache) {
  if (path != path_) return 0;
  if (const OsError told = std::exchange(write_back_error_, 0)) return told;
  device_ = View(cache);
  pending_.clear();
  return 0;
}

// Pages still waiting are read from the cache; pages the device failed to take read as the
// device holds them, up to the size the cache gives (a hole reads as zeros).
std::string DeviceModel::View(const std::string& cache) const {
  const std::uint32_t all = pending_.size() >= 32 ? ~0u : (1u << pending_.size()) - 1;
  return Sized(Applied(device_, pending_, all, '\0'), cache.size(), '\0');
}

std::string DeviceModel::DeviceView(const std::string& path, const std::string& cache) {
  return path == path_ ? View(cache) : cache;
}

std::vector<CrashState> DeviceModel::CrashStates(const std::string& cache,
                                                 std::size_t most_kept) const {
  std::vector<CrashState> states;
  std::set<std::string> seen;
  const auto add = [&](std::string how, std::string image) {
    if (seen.insert(image).second) states.push_back(CrashState{std::move(how), std::move(image)});
  };
  for (const std::uint32_t kept : KeptChoices(pending_.size(), most_kept)) {
    const std::string which = " (kept " + std::to_string(kept) + " of " +
                              std::to_string(pending_.size()) + " changes)";
    add("data before size" + which, Applied(device_, pending_, kept, '\0'));
    add("size before data, zeros" + which,
        Sized(Applied(device_, pending_, kept, '\0'), cache.size(), '\0'));
    add("size before data, stale" + which,
        Sized(Applied(device_, pending_, kept, kStale), cache.size(), kStale));
  }
  return states;
}

bool DeviceModel::Settled(const std::string& cache) const {
  const std::vector<CrashState> states = CrashStates(cache, 16);
  return std::all_of(states.begin(), states.end(),
                     [&](const CrashState& state) { return state.image == cache; });
}

bool DeviceModel::SizeSettled(const std::string& cache) const {
  const std::vector<CrashState> states = CrashStates(cache, 16);
  return std::all_of(states.begin(), states.end(),
                     [&](const CrashState& state) { return state.image.size() == cache.size(); });
}

}  // namespace tolvane
