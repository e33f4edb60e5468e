// The platform seam on Windows: each method makes the kernel32 call of the same name,
// with the arguments the program has always passed, and hands back GetLastError's number.

#ifndef TOLVANE_RT_PLATFORM_WIN32_H_
#define TOLVANE_RT_PLATFORM_WIN32_H_

#include "rt/platform.h"

namespace tolvane {

class Win32Platform final : public Platform {
 public:
  // Makes the user's default locale the thread's locale, the one the separators are
  // read from.
  Win32Platform();

  OsError OpenFile(const std::string& path, FileAccess access, Disposition disposition,
                   Handle* handle) override;
  OsError ReadFile(Handle handle, void* buffer, std::int32_t count,
                   std::int32_t* count_read) override;
  OsError WriteFile(Handle handle, const void* bytes, std::int32_t count,
                    std::int32_t* count_written) override;
  OsError SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                         std::int64_t* position) override;
  OsError CloseHandle(Handle handle) override;
  OsError FlushFileBuffers(Handle handle) override;

  OsError GetFileAttributes(const std::string& path, FileAttributes* attributes) override;
  OsError FindDirectoryEntry(const std::string& path, FileAttributes* attributes) override;
  OsError ReadLinkTarget(const std::string& path, bool* names_target,
                         std::string* target) override;

  Handle GetStdHandle(StdStream stream) override;
  bool GetConsoleMode(Handle handle) override;
  std::uint16_t GetConsoleOutputCP() override;
  std::uint16_t GetACP() override;
  bool MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags, std::string_view text,
                           std::u16string* wide) override;
  bool WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                           std::string* text) override;

  int GetLocaleInfo(LocaleItem item, char* buffer, int size) override;

  void InstallFaultHandler(FaultHandler handler) override;
  std::uintptr_t ImageBase() override;
  [[noreturn]] void ExitProcess(int status) override;
  std::uintptr_t ImageEnd() override;

  std::uint64_t MemoryLimit() override;
};

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WIN32_H_
