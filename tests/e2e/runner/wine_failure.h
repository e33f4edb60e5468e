// Telling Wine's own failures from the program's in a run of the Windows build, by the
// exact texts Wine writes on the run's standard error. Two kinds are Wine's alone: its
// client losing the wineserver, for example
//
//   wine client error:0: recvmsg: Connection reset by peer
//
// (a new process racing the exit of the server), and an exception no handler took, at an
// address outside the program's image, for example
//
//   wine: Unhandled page fault on read access to 0000000000000008 at address
//   000000031CAA2391 (thread 008c), starting debugger...
//
// (one line; here a crash in Wine's ntoskrnl.exe, in a driver process that started with
// the run's standard streams). A fault inside the program's image is the program's.

#ifndef TOLVANE_TESTS_E2E_WINE_FAILURE_H_
#define TOLVANE_TESTS_E2E_WINE_FAILURE_H_

#include <optional>
#include <string>

#include "e2e/runner/pe_image.h"

namespace tolvane::e2e {

// How often the harness runs a program again after Wine itself failed.
inline constexpr int kWineRetries = 2;

// The first line of `err` that shows Wine itself failed; empty when none does. `program`
// is the layout of the image that ran, as loaded; without it, an unhandled exception
// counts as the program's.
std::string WineOwnFailure(const std::string& err, const std::optional<PeLayout>& program);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_WINE_FAILURE_H_
