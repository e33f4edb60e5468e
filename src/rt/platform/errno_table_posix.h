// The one translation of Linux errno values into the Windows error numbers that the
// platform seam speaks.

#ifndef TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_
#define TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_

#include "rt/platform.h"

namespace tolvane {

OsError WindowsErrorFromErrno(int errno_value);

// An errno value that stands for `error`, for the system's words about a failure the
// program met without an errno of its own (a write that took nothing is a full disk); 0
// for ERROR_GEN_FAILURE, which stands for every errno the table does not name.
int ErrnoFromWindowsError(OsError error);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_ERRNO_TABLE_POSIX_H_
