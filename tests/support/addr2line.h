// Resolving a report's code address with addr2line, as a user would.

#ifndef TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_
#define TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "e2e/runner/child_process.h"

namespace tolvane {

// `tool` is the addr2line that reads the program's processor: the host's own, or a cross one.
inline bool HaveAddr2line(const std::string& tool = "addr2line") {
  return e2e::RunQuietly({tool, "--version"}) == 0;
}

// The addr2line of mingw-w64 that reads a 64-bit or a 32-bit Windows program.
inline std::string WindowsAddr2line(bool is_64bit) {
  return is_64bit ? "x86_64-w64-mingw32-addr2line" : "i686-w64-mingw32-addr2line";
}

// The function, with its line end, that addr2line finds at `address` (8 hexadecimal digits)
// of `program`; "??" and the like when it finds none. A Windows program's addresses are
// offsets from its image base, which its addr2line needs added.
inline std::string FunctionAt(const std::string& program, const std::string& address,
                              const std::string& tool = "addr2line",
                              std::uint64_t image_base = 0) {
  char absolute[32];
  std::snprintf(absolute, sizeof absolute, "0x%llX",
                static_cast<unsigned long long>(image_base + std::stoull(address, nullptr, 16)));
  int ends[2];
  if (pipe(ends) != 0) return "";
  const int pid = e2e::StartChild({.argv = {tool, "-f", "-C", "-e", program, absolute},
                                   .streams = {e2e::kClosedStream, ends[1], e2e::kClosedStream}});
  close(ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  e2e::AwaitChild(pid);
  return output.substr(0, output.find('\n') + 1);
}

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_
