// The one translation of Linux errno values into the Windows error numbers that the
// platform seam speaks.

#ifndef TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_
#define TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_

#include "rt/platform.h"

namespace tolvane {

OsError WindowsErrorFromErrno(int errno_value);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_
