// The system the tests run on, for the tests that hold the host platform to the fake:
// which one it is, where Windows answers otherwise than Linux, whether it is Wine, where
// Wine answers otherwise than Windows, and a symbolic link made with its own call (the
// program itself never makes one).

#ifndef TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_
#define TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_

#include <string>

namespace tolvane {

#if defined(_WIN32)
inline constexpr bool kHostIsWindows = true;
#else
inline constexpr bool kHostIsWindows = false;
#endif

// True when the Windows build runs under Wine.
bool HostIsWine();

// Makes a link at `path` that stores `target` ('/' between names; a relative one is taken
// from the link's own folder). Returns "" when the link is there, otherwise why it is not.
std::string MakeHostLink(const std::string& path, const std::string& target);

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_
