#include "copy/copy_progress.h"

#include "rt/platform.h"
#include "rt/terminal.h"

namespace tolvane {
namespace {

// The ticker's entry: nothing may leave it, whatever happens in a look.
void TickProgress(void* context) {
  try {
    static_cast<CopyProgress*>(context)->Tick();
  } catch (...) {
  }
}

// A rate needs this much time behind it before it means anything.
constexpr std::int64_t kShortestRateSpan = 1000;

}  // namespace

void CopyProgress::Prepare(Platform& platform, Terminal& terminal, const FileActivity& activity,
                           const NumberFormat& format, const StatusWords& words) {
  platform_ = &platform;
  terminal_ = &terminal;
  activity_ = &activity;
  format_ = format;
  words_ = words;
}

void CopyProgress::Tick() {
  const std::uint64_t noted_at = noted_at_ms_.load(std::memory_order_acquire);
  CopyFigures figures;
  figures.position = position_.load(std::memory_order_relaxed);
  figures.resume_offset = resume_offset_.load(std::memory_order_relaxed);
  figures.source_size = source_size_.load(std::memory_order_relaxed);
  const bool copying = figures.position >= 0;
  // Read after the figures, so that it is never earlier than their moment.
  const std::uint64_t now = platform_->MonotonicMilliseconds();
  if (copying) {
    if (sample_count_ == 0 || samples_[(sample_count_ - 1) % kSamples].at_ms != noted_at) {
      samples_[sample_count_ % kSamples] = {noted_at, figures.position};
      ++sample_count_;
    }
    figures.rate = Rate(now);
  }
  Waiting waiting;
  const Waiting* waiting_now = WaitingNow(now, &waiting);
  const std::size_t width = terminal_->StatusWidth();
  // The figures are worth showing only until the program speaks; what it waits for, as
  // long as it waits.
  if (copying && !terminal_->ProgramHasSpoken()) {
    terminal_->ShowStatus(StatusLine(&figures, waiting_now, width, format_, words_).View(), true);
  } else {
    terminal_->ShowStatus(StatusLine(nullptr, waiting_now, width, format_, words_).View(), false);
  }
}

// Bytes a second between the newest sample and the newest one at least the window old (or
// the oldest kept, early on), up to now: a copy that stops shows its rate falling.
double CopyProgress::Rate(std::uint64_t now_ms) const {
  const std::size_t kept = sample_count_ < kSamples ? sample_count_ : kSamples;
  const Sample& newest = samples_[(sample_count_ - 1) % kSamples];
  const Sample* base = &samples_[(sample_count_ - kept) % kSamples];
  for (std::size_t back = 1; back <= kept; ++back) {
    const Sample& sample = samples_[(sample_count_ - back) % kSamples];
    if (static_cast<std::int64_t>(now_ms - sample.at_ms) >= kRateWindowMilliseconds) {
      base = &sample;
      break;
    }
  }
  const auto span = static_cast<std::int64_t>(now_ms - base->at_ms);
  if (span < kShortestRateSpan) return -1;
  return static_cast<double>(newest.position - base->position) * 1000.0 /
         static_cast<double>(span);
}

// The operation under way, once it has lasted long enough to be worth a word. It is timed
// from the first look that saw it, so the time shown is at most one tick short.
const Waiting* CopyProgress::WaitingNow(std::uint64_t now_ms, Waiting* waiting) {
  const OperationUnderWay under_way = activity_->UnderWay();
  if (!(under_way == watched_)) {
    watched_ = under_way;
    watched_since_ms_ = now_ms;
  }
  const auto waited = static_cast<std::int64_t>(now_ms - watched_since_ms_);
  if (under_way.operation == FileOperation::kNone || waited < kWaitShownAfterMilliseconds) {
    return nullptr;
  }
  *waiting = {under_way.role, under_way.operation, waited};
  return waiting;
}

void StartShowingProgress(Platform& platform, Terminal& terminal, CopyProgress& progress,
                          const FileActivity& activity, const NumberFormat& format) {
  if (!terminal.IsOpen()) return;
  progress.Prepare(platform, terminal, activity, format,
                   TranslatedStatusWords(platform));
  terminal.StartTicker(CopyProgress::kTickMilliseconds, &TickProgress, &progress);
}

}  // namespace tolvane
