#include "support/host_system.h"

#include <windows.h>

#include <algorithm>

namespace tolvane {
namespace {

// The tests' paths are ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

bool HostIsWine() {
  // Wine's own system library names its version; Windows' has no such function.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string MakeHostLink(const std::string& path, const std::string& target) {
  std::wstring stored = Wide(target);
  std::replace(stored.begin(), stored.end(), L'/', L'\\');
  // Without the right to make links, Windows 10 and later still let the user make one in
  // developer mode when asked this way.
  constexpr DWORD kAllowUnprivilegedCreate = 0x2;
  if (!::CreateSymbolicLinkW(Wide(path).c_str(), stored.c_str(), kAllowUnprivilegedCreate)) {
    return "CreateSymbolicLinkW failed with error " + std::to_string(::GetLastError());
  }
  // Wine's CreateSymbolicLinkW reports success and makes nothing.
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return std::string("CreateSymbolicLinkW reported the link made, but there is none") +
           (HostIsWine() ? " (Wine makes no symbolic links)" : "");
  }
  return "";
}

}  // namespace tolvane
