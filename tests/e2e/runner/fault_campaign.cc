/*
 * Judges a finished run by comparing the source bytes, the destination read back from disk and the
 * run's status and output. ExpectSoundOutcome first settles the two cases with rules of their own,
 * a vanished and a shrunken source, then requires the copied bytes to match, then checks the
 * status, and last the verdict that ReadLastLine parses. Growth is measured against the
 * destination's size from before the run. ExpectCleanRunCompletes starts a run itself and expects
 * it to finish the copy.
 */
#include "e2e/runner/fault_campaign.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace tolvane::e2e {
namespace {

const std::string kCompleteHead = "\x8a\xae\x97\xb9\x20\x28";  // "完了 ("
const std::string kIncompleteMark = "\x96\xa2";                // "未", before "完了 ("
const std::string kCountTail = "\x83\x6f\x83\x43\x83\x67\x91\x9d\x89\xc1\x29\r\n";

// "エラー: ", the head of the error line.
const std::string kErrorHead = ErrorLine("").substr(0, ErrorLine("").size() - 2);

// The error line of a run whose source shrank under the copy.
const std::string kSourceShrank = ErrorLine("Read past end of file");

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// An empty variable counts as unset, while text without leading digits gives 0, not `otherwise`.
std::uint64_t CampaignSetting(const char* name, std::uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

std::int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

int CountLines(const std::string& text, const std::string& containing) {
  int count = 0;
  // Moving on by one byte also counts overlapping matches: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(containing); at != std::string::npos;
       at = text.find(containing, at + 1)) {
    ++count;
  }
  return count;
}

std::int64_t FirstDifference(const std::string& copy, const std::string& source) {
  const std::size_t common = std::min(copy.size(), source.size());
  // Stopping at the shorter length keeps both iterators in range. "abc" against "abd" gives 2, and
  // "ab" against "abcd" also gives 2.
  const auto differs = std::mismatch(copy.begin(), copy.begin() + common, source.begin());
  if (differs.first != copy.begin() + common) return differs.first - copy.begin();
  return copy.size() == source.size() ? -1 : static_cast<std::int64_t>(common);
}

bool StartsWithErrorLine(const std::string& out) { return out.rfind(kErrorHead, 0) == 0; }

ReadOutcome ReadLastLine(const std::string& out) {
  if (EndsWith(out, FallbackLine())) return {Outcome::kFallback, 0};
  if (!EndsWith(out, kCountTail)) return {};
  // The last head is taken, because a verdict cut short earlier may have left one on the same
  // line.
  const std::size_t head = out.rfind(kCompleteHead);
  if (head == std::string::npos) return {};
  const std::size_t digits = head + kCompleteHead.size();
  // With the 6-byte head at 2 and the 13-byte tail, a 24-byte output has its count at 8, and it is
  // 24 - 13 - 8 = 3 characters long.
  const std::string count = out.substr(digits, out.size() - kCountTail.size() - digits);
  if (count.empty() || count.find_first_not_of("-0123456789") != std::string::npos) return {};
  // The size test comes first, since the subtraction would wrap round for a head nearer the start.
  const bool incomplete = head >= kIncompleteMark.size() &&
                          out.compare(head - kIncompleteMark.size(), kIncompleteMark.size(),
                                      kIncompleteMark) == 0;
  return {incomplete ? Outcome::kIncomplete : Outcome::kComplete, std::stoll(count)};
}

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
  // A fatal failure leaves the function, so below this every position in `copy` also exists in
  // `source`.
  ASSERT_LE(copy.size(), source.size()) << "the destination outgrew the source";
  if (causes.source_may_shrink && run.out.rfind(kSourceShrank, 0) == 0) {
    // The driver's zeros may follow the source's beginning, nothing else; the run that saw
    // the source shrink is incomplete, whatever the sizes, and counts the real growth.
    const std::int64_t differs = FirstDifference(copy, source);
    // Where `copy` is merely shorter, the difference equals `size` and nothing is left to check.
    // For "abcd" copied as "ab" and one zero byte, it is 2, below 3, and only zeros may follow.
    if (differs >= 0 && differs < size) {
      EXPECT_EQ(copy.find_first_not_of('\0', static_cast<std::size_t>(differs)), std::string::npos)
          << "the destination differs from the source from byte " << differs
          << " with more than zeros";
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kSourceShrank + IncompleteLine(std::to_string(size - before)));
    return;
  }
  // ASSERT_TRUE on == keeps the bytes of both files out of the failure message.
  ASSERT_TRUE(copy == source.substr(0, copy.size()))
      << "the destination is not a beginning of the source: it differs from byte "
      << FirstDifference(copy, source) << " of its " << size << "; the run said " << run.out;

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
      // One equality covers both verdicts: 4096 bytes of 8192 must read incomplete, 8192 complete.
      EXPECT_EQ(last.outcome == Outcome::kComplete, size == static_cast<std::int64_t>(source.size()))
          << "the verdict line says the wrong thing: " << run.out;
      EXPECT_EQ(last.count, size - before) << "the count is not the real growth";
      break;
    case Outcome::kFallback:
      EXPECT_TRUE(causes.may_fall_back || causes.output_failed)
          << "a fallback line without a cause: " << run.out;
      break;
    case Outcome::kNone:
      EXPECT_EQ(run.status, 217) << "no report line: " << run.out;
      break;
  }
}

void FaultCampaignTest::ExpectCleanRunCompletes(const std::string& source_path,
                                                const std::string& source,
                                                const std::string& buffer,
                                                const std::string& dest,
                                                const std::string& dest_argument) {
  // Read before Run, which changes the file: with 4096 of 10000 bytes there, the expected count is
  // 5904.
  const std::int64_t before = SizeOf(Path(dest));
  RunOptions options;
  // The KILL from timeout turns a hang into a nonzero status after 60 seconds.
  options.wrapper = {"timeout", "-s", "KILL", "60"};
  const RunResult clean =
      Run({source_path, dest_argument.empty() ? dest : dest_argument, buffer}, options);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out,
            CompleteLine(std::to_string(static_cast<std::int64_t>(source.size()) - before)));
  EXPECT_TRUE(ReadFile(dest) == source) << "the clean run did not complete the copy";
}

}  // namespace tolvane::e2e
