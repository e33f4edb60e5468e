// Whether two identities the platform gave are one regular file.

#ifndef TOLVANE_RT_SAME_FILE_H_
#define TOLVANE_RT_SAME_FILE_H_

#include "rt/platform.h"

namespace tolvane {

// True when `a` and `b` are the same regular file: by their volume and number where both
// are known on both sides; otherwise by the path the system gave for each, where it gave
// one. Two unknown numbers alone are never taken for one file: two files on volumes that
// give 0 would otherwise be one.
bool IsSameRegularFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace tolvane

#endif  // TOLVANE_RT_SAME_FILE_H_
