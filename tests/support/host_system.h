// Which system the tests run on, for the rows of a table where Windows answers otherwise
// than Linux and the fake.

#ifndef TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_
#define TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_

namespace tolvane {

#if defined(_WIN32)
inline constexpr bool kHostIsWindows = true;
#else
inline constexpr bool kHostIsWindows = false;
#endif

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_HOST_SYSTEM_H_
