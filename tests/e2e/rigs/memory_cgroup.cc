/*
 * Looks up a cgroup hierarchy in the process's own mount table, makes a folder there named after
 * the process id, and writes the limit into it. The constructor tries v1, then v2, and ends with
 * either folder_ or why_not_ set. The folder must hold no process when the object is destroyed,
 * because the kernel refuses to remove a cgroup in use.
 */
#include "e2e/rigs/memory_cgroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tolvane::e2e {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Where the system mounts the hierarchy with the memory controller: a cgroup v1 mount that
// names it, or failing that the v2 mount.
std::string MountOf(bool version2) {
  std::istringstream lines(ReadText("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    // Optional fields start at index 6, vary in number and end at a lone "-". With none of them
    // the dash is words[6], the type words[7] and the super options words[9].
    std::size_t dash = 6;
    while (dash < words.size() && words[dash] != "-") ++dash;
    if (dash + 3 >= words.size()) continue;
    // The added commas make the search match a whole option: "rw,memory" becomes ",rw,memory,".
    const std::string options = "," + words[dash + 3] + ",";
    if (version2 ? words[dash + 1] == "cgroup2"
                 : words[dash + 1] == "cgroup" && options.find(",memory,") != std::string::npos) {
      return words[4];
    }
  }
  return {};
}

}  // namespace

MemoryCgroup::MemoryCgroup(std::uint64_t limit) {
  if (geteuid() != 0) {
    why_not_ = "making a cgroup takes root";
    return;
  }
  const std::string v1 = MountOf(false);
  if (!v1.empty() && MakeUnder(v1, "memory.limit_in_bytes", limit)) return;
  const std::string v2 = MountOf(true);
  if (!v2.empty() &&
      ReadText(v2 + "/cgroup.subtree_control").find("memory") != std::string::npos &&
      MakeUnder(v2, "memory.max", limit)) {
    return;
  }
  why_not_ = "no memory cgroup could be made: neither a cgroup v1 memory controller nor a "
             "cgroup v2 hierarchy that gives its children the memory controller is mounted "
             "and writable";
}

bool MemoryCgroup::MakeUnder(const std::string& hierarchy, const char* limit_file,
                             std::uint64_t limit) {
  const std::string folder = hierarchy + "/tolvane-e2e-" + std::to_string(getpid());
  if (mkdir(folder.c_str(), 0755) != 0) return false;
  if (!WriteText(folder + "/" + limit_file, std::to_string(limit))) {
    // folder_ is still empty here, so the destructor would not remove this folder.
    rmdir(folder.c_str());
    return false;
  }
  folder_ = folder;
  return true;
}

MemoryCgroup::~MemoryCgroup() {
  // Empty again once the program has ended: the folder goes with it.
  if (!folder_.empty()) rmdir(folder_.c_str());
}

}  // namespace tolvane::e2e
