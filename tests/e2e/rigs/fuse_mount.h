// What the tests that mount a FUSE file system share: finding the mount, taking it away
// also when its daemon has gone, and waiting for a process with a deadline.

#ifndef TOLVANE_TESTS_E2E_FUSE_MOUNT_H_
#define TOLVANE_TESTS_E2E_FUSE_MOUNT_H_

#include <chrono>
#include <string>
#include <vector>

namespace tolvane::e2e {

// Why `who` cannot mount a FUSE file system here, or "".
std::string FuseUnavailable(const std::string& who);
// Starts the program `words` with its standard output and error in `log` and nothing on
// its standard input; returns its process id.
int SpawnWithLog(const std::vector<std::string>& words, const std::string& log);
// Looked up in the mount table, not with stat: a stat would be a request to the drive.
bool IsMounted(const std::string& mountpoint);
// Detaches the mount at once, with the setuid helper where the right to unmount is missing.
void DetachMount(const std::string& mountpoint);
// Waits up to `limit` for the child to end; true when it has (and was reaped).
bool AwaitExit(int pid, std::chrono::milliseconds limit);
// Waits up to `limit` for the child to end, then kills it.
void EndChild(int pid, std::chrono::milliseconds limit);
// The whole text of a file, "" when it cannot be read.
std::string ReadAll(const std::string& path);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_FUSE_MOUNT_H_
