// tolvane.exe loaded far from its preferred base, high above 4 GiB, as Windows' address
// space layout randomisation places it on every start (the image is marked DYNAMIC_BASE
// and HIGH_ENTROPY_VA). Wine gives an image its preferred base whenever that is free, which
// it nearly always is, and a main image whose base is taken it moves to the bottom of the
// address space, where it does not start; so these tests run a copy rebased as the Windows
// loader rebases it (e2e/runner/pe_image.h), which Wine loads at that base as it stands. Whatever
// depends on where the image lies (an address kept in 32 bits, the base taken from the
// header, an absolute address the relocations miss) fails here. The processor-fault reports
// of a copy so loaded are with the probe's tests (tests/fault_probe).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/runner/harness.h"
#include "e2e/runner/pe_image.h"
#include "support/addr2line.h"

namespace tolvane::e2e {
namespace {

class Windows64HighBaseTest : public E2eTest {
 protected:
  void SetUp() override {
    layout_ = ReadPeLayout(ProgramPath());
    ASSERT_TRUE(layout_.has_value()) << ProgramPath() << " is no Windows program";
    if (!layout_->is_64bit) GTEST_SKIP() << "a 32-bit image cannot lie above 4 GiB";
    high_ = WriteRebasedCopy(ProgramPath(), Path("high"), kHighImageBase);
  }

  RunResult RunHigh(const std::vector<std::string>& args, RunOptions options = {}) {
    options.program = high_;
    return Run(args, options);
  }

  std::optional<PeLayout> layout_;
  std::string high_;
};

// Wine's loader trace names the address each image got: "Loaded L"Z:\\...\\tolvane.exe" at
// 00004FF65A7C0000: native", its backslashes doubled.
std::string LoadedAt(const std::string& name, std::uint64_t base) {
  char address[17];
  std::snprintf(address, sizeof address, "%016llX", static_cast<unsigned long long>(base));
  return R"(\\high\\)" + name + "\" at " + address + ": native";
}

TEST_F(Windows64HighBaseTest, UsageLineComesFromTheCopyAtTheHighBase) {
  const RunResult run = RunHigh({"a", "b"}, {.wrapper = {"env", "WINEDEBUG=+loaddll"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, UsageLine());
  EXPECT_NE(run.err.find(LoadedAt(std::filesystem::path(high_).filename(), kHighImageBase)),
            std::string::npos)
      << run.err;
}

TEST_F(Windows64HighBaseTest, CopyIsComplete) {
  const std::string data = RandomBytes(300000);
  WriteFile("src.bin", data);
  WriteFile("dst.bin", data.substr(0, 70000));

  const RunResult run = RunHigh({"src.bin", "dst.bin", "64K"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, CompleteLine("230000"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadFile("dst.bin") == data) << "dst.bin is not the source";
}

TEST_F(Windows64HighBaseTest, UnhandledFailureReportIsTheSameAsAtThePreferredBase) {
  // The usage line on a closed standard output: the report of an unhandled failure, whose
  // addresses are offsets from wherever the image lies.
  const RunResult preferred = Run({}, {.close_stdout = true});
  const RunResult high = RunHigh({}, {.close_stdout = true});
  EXPECT_EQ(high.status, 217);
  EXPECT_EQ(high.err, preferred.err);
  const std::size_t first = high.err.find('$');
  ASSERT_NE(first, std::string::npos) << high.err;
  const std::string tool = WindowsAddr2line(layout_->is_64bit);
  if (!HaveAddr2line(tool)) GTEST_SKIP() << tool << " is not installed";
  EXPECT_EQ(FunctionAt(ProgramPath(), high.err.substr(first + 1, 8), tool, layout_->image_base),
            "tolvane::CheckIo(tolvane::Runtime&)\n")
      << high.err;
}

}  // namespace
}  // namespace tolvane::e2e
