// Whether a path names an existing file: an entry that is not a directory, a symbolic
// link followed once to its target. Used on the source before anything is opened, and on
// the destination to choose between opening and creating it.

#ifndef TOLVANE_RT_EXISTING_FILE_H_
#define TOLVANE_RT_EXISTING_FILE_H_

#include <string>

#include "rt/platform.h"

namespace tolvane {

// Never raises and leaves no I/O result code. A name is never a pattern.
bool IsExistingFile(Platform& platform, const std::string& path);

// True for the failures of the attribute query that mean "no such entry": those of every
// system and those `platform` adds. The name is then not looked up in its directory; any
// other failure leaves the decision to the directory listing.
bool IsAbsentEntryError(Platform& platform, OsError error);

}  // namespace tolvane

#endif  // TOLVANE_RT_EXISTING_FILE_H_
