#include "e2e/runner/wine_failure.h"

#include <regex>
#include <sstream>

namespace tolvane::e2e {
namespace {

// Wine's client, when its link to the wineserver fails: the thread's id, then what failed.
const std::regex kClientError(R"(wine client error:[0-9a-f]+: .+)");
// Wine's last handler, before it starts its debugger: what was not handled, where, and in
// which thread (the address has 8 digits under 32-bit Wine, 16 under 64-bit).
const std::regex kUnhandledException(
    R"(wine: Unhandled .+ at address ([0-9A-F]{8}|[0-9A-F]{16}) \(thread [0-9a-f]+\), starting debugger\.\.\.)");

bool IsInside(const std::optional<PeLayout>& program, std::uint64_t address) {
  return !program ||
         (address >= program->image_base && address - program->image_base < program->image_size);
}

}  // namespace

std::string WineOwnFailure(const std::string& err, const std::optional<PeLayout>& program) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_match(line, kClientError)) return line;
    if (std::regex_match(line, match, kUnhandledException) &&
        !IsInside(program, std::stoull(match[1].str(), nullptr, 16))) {
      return line;
    }
  }
  return "";
}

}  // namespace tolvane::e2e
