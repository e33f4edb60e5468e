// The addresses of the unhandled-failure report: every one is inside the program's own
// image, so the same run gives the same report every time and each address names a
// function of the executable. The C library's start-up frames, whose addresses change
// from run to run, are left out.

#include <string>
#include <vector>

#include "e2e/runner/harness.h"
#include "support/addr2line.h"

namespace tolvane::e2e {
namespace {

std::vector<std::string> AddressesOf(const std::string& report) {
  std::vector<std::string> addresses;
  for (std::size_t at = report.find('$'); at != std::string::npos;
       at = report.find('$', at + 1)) {
    addresses.push_back(report.substr(at + 1, 8));
  }
  return addresses;
}

class ReportAddressesTest : public E2eTest {};

TEST_F(ReportAddressesTest, EveryAddressIsTheProgramsOwnAndTheSameInEveryRun) {
  // The usage line on a closed standard output: the report of an unhandled failure.
  RunOptions closed;
  closed.close_stdout = true;
  const RunResult first = Run({}, closed);
  const RunResult second = Run({}, closed);
  ASSERT_EQ(first.status, 217);
  EXPECT_EQ(second.err, first.err);
  if (!TestingNativeBuild()) return;
  if (!HaveAddr2line()) GTEST_SKIP() << "addr2line is not installed";
  for (const std::string& address : AddressesOf(first.err)) {
    const std::string function = FunctionAt(ProgramPath(), address);
    EXPECT_FALSE(function.empty() || function.starts_with("??")) << address << "\n"
                                                                  << first.err;
  }
}

}  // namespace
}  // namespace tolvane::e2e
