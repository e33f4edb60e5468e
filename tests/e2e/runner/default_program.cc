/*
 * Fixes the fallback program at build time through a macro.
 */
#include "e2e/runner/harness.h"

namespace tolvane::e2e {

const char* const kDefaultProgram = TOLVANE_DEFAULT_PROGRAM;

}  // namespace tolvane::e2e
