// Resolving a report's code address with addr2line, as a user would.

#ifndef TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_
#define TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolvane {

// `tool` is the addr2line that reads the program's processor: the host's own, or a cross one.
inline bool HaveAddr2line(const std::string& tool = "addr2line") {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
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
  const std::string command = tool + " -f -C -e '" + program + "' " + absolute;
  std::string name;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char line[4096];
    if (std::fgets(line, sizeof line, pipe) != nullptr) name = line;
    pclose(pipe);
  }
  return name;
}

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_ADDR2LINE_H_
