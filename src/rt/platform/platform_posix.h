// The platform seam on Linux: each method makes the POSIX call that stands for the
// Windows call of the same name and translates errno through `WindowsErrorFromErrno`.

#ifndef TOLVANE_RT_PLATFORM_POSIX_H_
#define TOLVANE_RT_PLATFORM_POSIX_H_

#include "rt/platform.h"

namespace tolvane {

class PosixPlatform final : public Platform {
 public:
  // Reads the locale from the environment, fills standard descriptors that are not open
  // with placeholders and ignores SIGPIPE.
  PosixPlatform();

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

 private:
  std::uint16_t code_page_ = 0;
  bool numeric_locale_ok_ = false;
  std::uint16_t numeric_code_page_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_POSIX_H_
