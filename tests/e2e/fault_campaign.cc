/*
 * Judges runs of the program made under injected faults. ReadLastLine turns the end of standard
 * output into an outcome and a count, and ExpectSoundOutcome holds these against the destination's
 * real content and growth, and against the causes the caller admits. ExpectCleanRunCompletes runs
 * the program again and expects it to add just the part still lacking.
 */
#include "e2e/fault_campaign.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tolvane::e2e {
namespace {

const std::string kCompleteHead = "\x8a\xae\x97\xb9\x20\x28";  // "完了 ("
const std::string kIncompleteMark = "\x96\xa2";                // "未", before "完了 ("
const std::string kCountTail = "\x83\x6f\x83\x43\x83\x67\x91\x9d\x89\xc1\x29\r\n";

// "エラー: ", the head of the error line.
const std::string kErrorHead = ErrorLine("").substr(0, ErrorLine("").size() - 2);

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// An unset or empty variable gives `otherwise`; text that does not start with a number gives 0.
std::uint64_t CampaignSetting(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

// A missing file counts as 0 bytes, so the growth of a fresh copy is its whole size.
std::int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Counts occurrences, not lines: two on one line count twice, so `containing` should appear once
// per line.
int CountLines(const std::string& text, const std::string& containing) {
  int count = 0;
  for (std::size_t at = text.find(containing); at != std::string::npos;
       at = text.find(containing, at + 1)) {
    ++count;
  }
  return count;
}

bool StartsWithErrorLine(const std::string& out) { return out.rfind(kErrorHead, 0) == 0; }

ReadOutcome ReadLastLine(const std::string& out) {
  if (EndsWith(out, FallbackLine())) return {Outcome::kFallback, 0};
  if (!EndsWith(out, kCountTail)) return {};
  // The last head counts, so earlier lines of the output do not matter.
  const std::size_t head = out.rfind(kCompleteHead);
  if (head == std::string::npos) return {};
  const std::size_t digits = head + kCompleteHead.size();
  const std::string count = out.substr(digits, out.size() - kCountTail.size() - digits);
  // Keeps stoll from throwing on "x" or quietly reading "12x" as 12.
  if (count.empty() || count.find_first_not_of("-0123456789") != std::string::npos) return {};
  // In an incomplete line the mark takes bytes 0 and 1, the head starts at 2 and the digits at 8.
  const bool incomplete = head >= kIncompleteMark.size() &&
                          out.compare(head - kIncompleteMark.size(), kIncompleteMark.size(),
                                      kIncompleteMark) == 0;
  return {incomplete ? Outcome::kIncomplete : Outcome::kComplete, std::stoll(count)};
}

// The ASSERTs leave only this function, so a caller that must stop has to look at HasFailure().
void FaultCampaignTest::ExpectSoundOutcome(const std::string& source, std::int64_t before,
                                           const RunResult& run, const FaultCauses& causes,
                                           const std::string& dest) {
  if (run.status == 1 && causes.source_may_vanish) {
    EXPECT_EQ(run.out, NoSourceLine());
    EXPECT_EQ(SizeOf(Path(dest)), before) << "the destination changed without a source";
    return;
  }
  const std::string copy = ReadFile(dest);
  const auto size = static_cast<std::int64_t>(copy.size());
  ASSERT_LE(copy.size(), source.size()) << "the destination outgrew the source";
  // Compared inside ASSERT_TRUE, so a mismatch does not print both files.
  ASSERT_TRUE(copy == source.substr(0, copy.size()))
      << "the destination is not a beginning of the source";

  if (run.status == 217) {
    EXPECT_TRUE(causes.output_failed) << "status 217 without a failed write of standard output";
    EXPECT_TRUE(causes.errors_failed ||
                run.err.rfind("An unhandled exception occurred at $", 0) == 0)
        << "no report of the unhandled failure: " << run.err;
  } else {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }

  const ReadOutcome last = ReadLastLine(run.out);
  switch (last.outcome) {
    case Outcome::kComplete:
    case Outcome::kIncomplete:
      // With a source of 1000 bytes, 200 before and 700 now, the line must say incomplete and
      // count 500.
      EXPECT_EQ(last.outcome == Outcome::kComplete, size == static_cast<std::int64_t>(source.size()))
          << "the verdict line says the wrong thing: " << run.out;
      EXPECT_EQ(last.count, size - before) << "the count is not the real growth";
      break;
    case Outcome::kFallback:
      EXPECT_TRUE(causes.may_fall_back || causes.output_failed)
          << "a fallback line without a cause";
      break;
    case Outcome::kNone:
      // Only a run that ended on an unhandled failure may lack a report line.
      EXPECT_EQ(run.status, 217) << "no report line: " << run.out;
      break;
  }
}

// `dest` is where the test looks for the copy; `dest_argument`, when not empty, is what the
// program is given instead.
void FaultCampaignTest::ExpectCleanRunCompletes(const std::string& source_path,
                                                const std::string& source,
                                                const std::string& buffer,
                                                const std::string& dest,
                                                const std::string& dest_argument) {
  // Must be read before the run: with 700 of 1000 bytes there, the program has to report 300, and
  // 0 when the copy is already whole.
  const std::int64_t before = SizeOf(Path(dest));
  RunOptions options;
  // A run that hangs is killed after 60 seconds and then fails the status check.
  options.wrapper = {"timeout", "-s", "KILL", "60"};
  const RunResult clean =
      Run({source_path, dest_argument.empty() ? dest : dest_argument, buffer}, options);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            CompleteLine(std::to_string(static_cast<std::int64_t>(source.size()) - before)));
  EXPECT_TRUE(ReadFile(dest) == source) << "the clean run did not complete the copy";
}

}  // namespace tolvane::e2e
