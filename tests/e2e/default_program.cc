/*
 * Hands the tests the build's TOLVANE_DEFAULT_PROGRAM macro as a constant.
 */
#include "e2e/harness.h"

namespace tolvane::e2e {

const char* const kDefaultProgram = TOLVANE_DEFAULT_PROGRAM;

}  // namespace tolvane::e2e
