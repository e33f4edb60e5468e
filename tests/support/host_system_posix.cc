/*
 * Answers the host questions on a POSIX system, where Wine is ruled out and links come from
 * symlink.
 */
#include "support/host_system.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

bool HostIsWine() { return false; }

std::string MakeHostLink(const std::string& path, const std::string& target) {
  if (symlink(target.c_str(), path.c_str()) == 0) return "";
  return std::strerror(errno);
}

}  // namespace tolvane
