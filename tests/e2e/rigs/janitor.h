// Undoes what a test set up on the machine when the test process ends before it could do
// so itself: killed at its time limit, interrupted, crashed. Mounts over files the test
// serves, loop devices and servers outlive their test otherwise, and the machine is shared.
//
// A watcher in a session of its own, so that it survives when the test process and its
// children are killed, reads what the test holds through a pipe; when the pipe closes (the
// test process ended, however), it undoes whatever is still listed, the last first. A test
// lists each thing when it has it and takes it off once it has undone it itself, so that
// a normal end leaves the watcher nothing to do.

#ifndef TOLVANE_TESTS_E2E_JANITOR_H_
#define TOLVANE_TESTS_E2E_JANITOR_H_

#include <string>

namespace tolvane::e2e::janitor {

// A process the test started: killed if still running (the same process: its start time
// must match).
void HoldProcess(int pid);
void ReleaseProcess(int pid);
// A mount the test made: detached (lazily, with the FUSE helper as a fallback).
void HoldMount(const std::string& mountpoint);
void ReleaseMount(const std::string& mountpoint);
// A loop device the test attached to `file`: detached while it is still attached to that
// file (a number the system has since given to another user's file is left alone).
void HoldLoopDevice(const std::string& device, const std::string& file);
void ReleaseLoopDevice(const std::string& device, const std::string& file);

}  // namespace tolvane::e2e::janitor

#endif  // TOLVANE_TESTS_E2E_JANITOR_H_
