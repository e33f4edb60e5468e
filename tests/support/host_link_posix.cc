/*
 * Makes the link with symlink and gives a failure back as the text for errno.
 */
#include "support/host_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

std::string MakeHostLink(const std::string& path, const std::string& target) {
  if (symlink(target.c_str(), path.c_str()) == 0) return "";
  return std::strerror(errno);
}

}  // namespace tolvane
