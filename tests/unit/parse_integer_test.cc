/*
 * Holds the number and buffer-size parsers to tables of accepted and rejected texts. A text that
 * ParseInteger rejects must raise an Exception of class EConvertError that quotes it; one that
 * ParseBufferSize rejects must print the size line and end the run with status 1. The size table
 * adds the K and M suffixes and a range of 1 to 1073741824 bytes to the number forms.
 */
#include "app/parse_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/buffer_size.h"
#include "rt/failures.h"
#include "rt/runtime.h"
#include "support/expected_lines.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

// `count` zeros and a 1: 255 bytes when `count` is 254, the longest number text.
std::string ZerosThenOne(std::size_t count) { return std::string(count, '0') + "1"; }

struct IntegerCase {
  // A std::string because one text ends in a zero byte, which a C string would drop.
  std::string text;
  std::optional<std::int32_t> value;  // nothing: rejected
};

TEST(ParseIntegerTest, AcceptsExactlyTheIntegerFormsAndQuotesEveryRejectedText) {
  // Decimal texts must fit the signed range, while hexadecimal, octal and binary ones may fill all
  // 32 bits and are read as two's complement: $FFFFFFFF is -1. The sign is applied afterwards, so
  // -$FFFFFFFF is 1 and -$80000000 wraps back to INT32_MIN. Leading zeros cause no overflow, but
  // they count towards the 255 bytes, as leading blanks do.
  const IntegerCase cases[] = {
      {"4096", 4096},
      {"0", 0},
      {"+8", 8},
      {"-0", 0},
      {"007", 7},
      {"$400", 1024},
      {"$fF", 255},
      {"0x10", 16},
      {"0X10", 16},
      {"0xaBc", 2748},
      {"x10", 16},
      {"X10", 16},
      {"&20", 16},
      {"&37777777777", -1},
      {"%1000", 8},
      {"%" + std::string(32, '1'), -1},
      {"  64", 64},
      {"\t 64", 64},
      {"-x10", -16},
      {"+%1", 1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", INT32_MIN},
      {"$00000000FFFFFFFF", -1},
      {ZerosThenOne(254), 1},
      {std::string(254, ' ') + "1", 1},
      {"", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967295", std::nullopt},
      {"$100000000", std::nullopt},
      {"&40000000000", std::nullopt},
      {"%1" + std::string(32, '0'), std::nullopt},
      {"4.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0b1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"x", std::nullopt},
      {"&", std::nullopt},
      {"%", std::nullopt},
      {"&8", std::nullopt},
      {"%2", std::nullopt},
      {"$G", std::nullopt},
      {"$0x1", std::nullopt},
      {"0x$1", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"- 4", std::nullopt},
      {"$ 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4\t", std::nullopt},
      {" ", std::nullopt},
      {"\n4", std::nullopt},
      {"\v4", std::nullopt},
      {"\xA0" "4", std::nullopt},
      {std::string("4\0", 2), std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width 1
      {ZerosThenOne(255), std::nullopt},
      {std::string(255, ' ') + "1", std::nullopt},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" of " + std::to_string(c.text.size()) + " bytes");
    if (c.value) {
      EXPECT_EQ(ParseInteger(c.text), *c.value);
      continue;
    }
    // A wrongly accepted text is recorded without stopping, so later rows still run; an exception
    // of another type leaves the loop and fails the test.
    try {
      const std::int32_t value = ParseInteger(c.text);
      ADD_FAILURE() << "accepted as " << value;
    } catch (const Exception& failure) {
      EXPECT_STREQ(failure.ClassName(), "EConvertError");
      EXPECT_EQ(failure.Message(), "\"" + c.text + "\" is an invalid integer");
    }
  }
}

struct SizeCase {
  std::string text;
  std::optional<std::int32_t> size;  // nothing: rejected
};

TEST(ParseBufferSizeTest, AcceptsOneByteTo1024MAndEndsWithTheSizeLineOtherwise) {
  // The suffix does not count towards the 255 bytes, so 254 zeros, a 1 and a K pass with 256. The
  // range applies to the full product: 4194305K is 4294968320, which cut to 32 bits would be an
  // acceptable 1024, and -4194303K would wrap to 1024 as well.
  const SizeCase cases[] = {
      {"4096", 4096},
      {"4k", 4096},
      {"4K", 4096},
      {"1m", 1048576},
      {"1M", 1048576},
      {"1024M", 1073741824},
      {"1048576K", 1073741824},
      {"1073741824", 1073741824},
      {"1", 1},
      {"$400", 1024},
      {"0x10K", 16384},
      {"$FFk", 261120},
      {"%1M", 1048576},
      {"  64K", 65536},
      {"-$FFFFFFFF", 1},
      {ZerosThenOne(254), 1},
      {ZerosThenOne(254) + "K", 1024},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0K", std::nullopt},
      {"-1", std::nullopt},
      {"-1K", std::nullopt},
      {"1073741825", std::nullopt},
      {"2147483647", std::nullopt},
      {"1025M", std::nullopt},
      {"1048577K", std::nullopt},
      // Products that would wrap in 32 bits to 0, 1024 and 1048576.
      {"4194304K", std::nullopt},
      {"4194305K", std::nullopt},
      {"4097M", std::nullopt},
      {"-4194303K", std::nullopt},
      {"$80000000", std::nullopt},
      {"$FFFFFFFFK", std::nullopt},
      {"K", std::nullopt},
      {"m", std::nullopt},
      {"4KB", std::nullopt},
      {"4MK", std::nullopt},
      {"4G", std::nullopt},
      {"4 K", std::nullopt},
      {"64K ", std::nullopt},
      {"4.5K", std::nullopt},
      {ZerosThenOne(255), std::nullopt},
      {ZerosThenOne(255) + "K", std::nullopt},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE("size \"" + c.text + "\" of " + std::to_string(c.text.size()) + " bytes");
    // New for each row, so that the console text and the counted calls are this row's alone.
    FakeRun run;
    try {
      const std::int32_t size = ParseBufferSize(run.rt, c.text);
      // Also fails a row marked rejected, since an empty optional never equals a number.
      EXPECT_EQ(c.size, size);
      EXPECT_EQ(run.fake.console[FakePlatform::kStdOut], "");
    } catch (const FakeProcessExit& exit) {
      EXPECT_EQ(c.size, std::nullopt);
      EXPECT_EQ(exit.status, 1);
      EXPECT_EQ(run.fake.console[FakePlatform::kStdOut], BadSizeLine());
    }
    // Reached after acceptance and rejection alike: the size is settled without opening a file.
    EXPECT_EQ(run.fake.CountCalls(FakePlatform::Call::kOpenFile), 0);
  }
}

}  // namespace
}  // namespace tolvane
