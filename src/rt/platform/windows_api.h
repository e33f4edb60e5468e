// <windows.h> for the Windows platform files, which include this in its place: the header
// turns GetFileAttributes, GetLocaleInfo, GetEnvironmentVariable and WriteConsole into
// macros for their ANSI or wide forms, and those would rename the seam's methods of the
// same names. Taken away here, once.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_API_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_API_H_

#include <windows.h>

#undef GetFileAttributes
#undef GetLocaleInfo
#undef GetEnvironmentVariable
#undef WriteConsole

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_API_H_
