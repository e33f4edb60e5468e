// Making a symbolic link on the host's file system, for the tests that hold the host
// platform to the fake: the program itself never makes one.

#ifndef TOLVANE_TESTS_SUPPORT_HOST_LINK_H_
#define TOLVANE_TESTS_SUPPORT_HOST_LINK_H_

#include <string>

namespace tolvane {

// Makes a link at `path` that stores `target` ('/' between names; a relative one is taken
// from the link's own folder). Returns "" when the link is there, otherwise why it is not.
std::string MakeHostLink(const std::string& path, const std::string& target);

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_HOST_LINK_H_
