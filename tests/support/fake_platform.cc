/*
 * Answers the platform's file, console and environment calls from maps in memory, so that a test
 * decides what exists and which call fails. Entries are kept by path and hold the bytes; a handle
 * holds a path, an access and a position. Most file calls pass through Enter first, which logs and
 * counts them and may inject an error before the call does its own work. Links are followed once,
 * at the open, and later calls use the path found then. An attached device can fail calls, is told
 * of writes and resizes, and answers flushes and device reads.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "rt/os_error.h"

namespace tolvane {
namespace {

// The fake answers with the numbers the Linux platform gives for the same call: EBADF
// (also a write on a read-only handle) is kErrorInvalidHandle, EINVAL (a seek before the
// start, a plain file's link target) kErrorInvalidParameter, ELOOP (a loop of links)
// kErrorCantResolveFilename, and a directory opened as a file kErrorAccessDenied.

constexpr int kMostLinksFollowed = 40;

// The slash is kept so that a relative target can be appended as it is: "a/b" gives "a/", "/x"
// gives "/", and a path without a slash gives "".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a link leads to: its stored target, relative to the link's own directory.
std::string TargetOf(const std::string& link_path, const FakePlatform::Entry& link) {
  const std::string& stored = link.link_target;
  // Nothing is normalized: a link "d/l" to "../f" leads to the key "d/../f", which finds an entry
  // only under that exact spelling.
  return (!stored.empty() && stored[0] == '/') ? stored : DirectoryOf(link_path) + stored;
}

bool IsStandardHandle(Handle handle) { return handle >= 0 && handle <= 2; }

}  // namespace

// An entry already at the path is replaced whole, its kind included, and a handle open on it goes
// on with the new bytes from its old position. The device is not told; a DeviceModel gets its
// starting image through Start.
void FakePlatform::AddFile(const std::string& path, std::string bytes) {
  Entry entry;
  entry.bytes = std::move(bytes);
  entries_[path] = entry;
}

// Needed for an empty directory, or one whose own attributes are asked: a directory merely implied
// by the entries inside it lets files be created there, but a lookup of its path finds nothing.
void FakePlatform::AddDirectory(const std::string& path) {
  Entry entry;
  entry.is_directory = true;
  entries_[path] = entry;
}

// The target is stored unchecked and may lead nowhere. `names_target` is handed back by
// ReadLinkTarget and plays no part in following the link.
void FakePlatform::AddLink(const std::string& path, std::string target, bool names_target) {
  Entry entry;
  entry.is_link = true;
  entry.link_target = std::move(target);
  entry.names_target = names_target;
  entries_[path] = entry;
}

void FakePlatform::AddDevice(const std::string& path, std::int64_t capacity) {
  Entry entry;
  // The capacity is really allocated, because an entry's size is the length of its bytes. Those
  // bytes also count as used space when WriteFile checks the disk's capacity.
  entry.bytes.assign(static_cast<std::size_t>(capacity), '\0');
  entry.is_device = true;
  entries_[path] = entry;
}

// Links are not followed: for a link this gives the bytes of the link's own entry, not of its
// target.
std::optional<std::string> FakePlatform::FileBytes(const std::string& path) const {
  const auto it = entries_.find(path);
  if (it == entries_.end() || it->second.is_directory) return std::nullopt;
  return it->second.bytes;
}

// Each switch keeps its own count, which starts when it is added: one added after two reads, with
// `nth` 1, fails the third read. With `nth` 2 and `and_after`, the second matching call and all
// later ones fail.
void FakePlatform::Fail(Call call, int nth, OsError error, bool and_after,
                        std::optional<Handle> handle) {
  switches_.push_back(Switch{call, nth, error, and_after, handle});
}

void FakePlatform::VanishAfter(int calls, OsError error) {
  vanish_after_ = calls;
  vanish_error_ = error;
}

void FakePlatform::ShortWrite(Handle handle, int nth, std::int32_t count) {
  short_writes_.push_back(ShortCountSwitch{handle, nth, count});
}

void FakePlatform::ShortRead(Handle handle, int nth, std::int32_t count) {
  short_reads_.push_back(ShortCountSwitch{handle, nth, count});
}

int FakePlatform::CountCalls(Call call) const {
  const auto it = call_counts_.find(call);
  return it == call_counts_.end() ? 0 : it->second;
}

// The call is logged and counted before its outcome is known, so failed calls appear in both
// records. Callers must return at once on an error, with the file's state still unchanged;
// CloseHandle alone goes on.
OsError FakePlatform::Enter(Call call, const std::string& log, std::optional<Handle> handle) {
  calls.push_back(log);
  ++call_counts_[call];
  const bool on_console = handle && IsStandardHandle(*handle);
  // The count moves only while a limit is set, and console calls neither count nor fail. With a
  // limit of 2, two file calls pass and the third and later ones fail. Returning here means that
  // the device and the switches do not see those calls.
  if (!on_console && vanish_after_ && ++file_calls_ > *vanish_after_) {
    ++injected_;
    return vanish_error_;
  }
  // The device may throw instead of answering, as DeviceModel does at a cut; the call is then
  // already logged, but has changed nothing.
  OsError injected = device != nullptr ? device->BeforeCall(call, handle) : 0;
  for (Switch& s : switches_) {
    // A switch without a handle counts calls of its kind on every handle; one with a handle passes
    // over calls that carry none.
    if (s.call != call || (s.handle && s.handle != handle)) continue;
    ++s.seen;
    // There is no early exit, so every matching switch keeps its count right. The last match wins,
    // over the device's answer too, and a switch whose error is 0 lets the call through.
    if (s.seen == s.nth || (s.and_after && s.seen > s.nth)) injected = s.error;
  }
  if (injected != 0) ++injected_;
  return injected;
}

// ENOTDIR when a component before the last names an entry that is no directory, as
// "file/x" does, ELOOP when it is a loop of links; 0 otherwise (a directory that holds an
// entry needs no entry of its own).
OsError FakePlatform::ComponentError(const std::string& path) const {
  // Starting at 1 skips the root's slash. For "/a/b/c" the prefixes "/a" and "/a/b" are checked;
  // the last component is left to the caller.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const auto it = entries_.find(path.substr(0, slash));
    if (it == entries_.end() || it->second.is_directory) continue;
    if (!it->second.is_link) return kErrorPathNotFound;
    std::string target;
    if (FollowLinks(it->first, &target) == kErrorCantResolveFilename) {
      return kErrorCantResolveFilename;
    }
  }
  return 0;
}

// A directory exists when it was added, when an entry lies inside it, or when the path
// names none (the current directory, the root).
bool FakePlatform::HasDirectoryOf(const std::string& path) const {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string directory = path.substr(0, slash);
  const auto it = entries_.find(directory);
  if (it != entries_.end()) return it->second.is_directory;
  // Keys are sorted, so the first one not below "dir/" starts with it exactly when something lies
  // inside. Searching for "dir" without the slash could stop at "dir.txt", since '.' sorts before
  // '/'.
  const auto inside = entries_.lower_bound(directory + '/');
  return inside != entries_.end() && inside->first.starts_with(directory + '/');
}

OsError FakePlatform::FollowLinks(const std::string& path, std::string* target) const {
  *target = path;
  for (int links = 0;; ++links) {
    const auto link = entries_.find(*target);
    // A path without an entry ends the chain without an error, so callers check for existence
    // themselves. This lets OpenFile create the file that a dangling link names.
    if (link == entries_.end() || !link->second.is_link) break;
    // Forty links may be followed; a forty-first gives the error, which is also what ends a loop.
    if (links == kMostLinksFollowed) return kErrorCantResolveFilename;
    *target = TargetOf(*target, link->second);
  }
  return ComponentError(*target);
}

// Every entry is its own file on one volume; its index is taken from its path.
FileIdentity FakePlatform::IdentityOf(const std::string& target) const {
  FileIdentity identity;
  const auto it = entries_.find(target);
  identity.kind = it == entries_.end() || it->second.is_directory ? FileKind::kOther
                  : it->second.is_device                          ? FileKind::kDevice
                                                                  : FileKind::kRegularFile;
  identity.volume = 1;
  // Equal paths give equal indexes, so callers pass the path at the end of the links: a file
  // opened through a link and the same file opened directly then have one identity.
  identity.index = std::hash<std::string>{}(target);
  identity.nameless = it != entries_.end() && it->second.nameless;
  return identity;
}

FakePlatform::OpenHandle* FakePlatform::Find(Handle handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

OsError FakePlatform::OpenFile(const std::string& path, FileAccess access,
                               Disposition disposition, Handle* handle) {
  const bool write = access == FileAccess::kReadWrite;
  if (const OsError e = Enter(Call::kOpenFile, "OpenFile " + path + (write ? " rw" : " r") +
                                                   (disposition == Disposition::kOpenOrCreate
                                                        ? " create"
                                                        : " existing"))) {
    return e;
  }
  // An open follows links to the entry at the end of the chain, as the system's does.
  std::string target;
  if (const OsError e = FollowLinks(path, &target)) return e;
  auto it = entries_.find(target);
  if (it == entries_.end()) {
    // A missing file is created only on request and only where its directory exists; both refusals
    // give the same error.
    if (disposition == Disposition::kOpenExisting || !HasDirectoryOf(target)) {
      return kErrorFileNotFound;
    }
    it = entries_.emplace(target, Entry()).first;
  }
  // A directory is no file to read or write, and a device takes no copy.
  if (it->second.is_directory || (it->second.is_device && write)) return kErrorAccessDenied;
  // FILE_SHARE_READ: readers share, a writer excludes every other open.
  for (const auto& [h, open] : handles_) {
    // The resolved paths are compared, so an open through a link conflicts with a direct one. Two
    // readers pass; a request to write fails even against a reader.
    if (open.path == target && (write || open.access == FileAccess::kReadWrite)) {
      return kErrorSharingViolation;
    }
  }
  *handle = next_handle_++;
  // Numbers count upward and are not reused, so a call on a closed handle cannot reach a file
  // opened later.
  handles_[*handle] = OpenHandle{target, access};
  return 0;
}

OsError FakePlatform::ReadFile(Handle handle, void* buffer, std::int32_t count,
                               std::int32_t* count_read) {
  *count_read = 0;
  if (const OsError e = Enter(Call::kReadFile, "ReadFile " + std::to_string(count), handle)) {
    return e;
  }
  OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  const std::string& bytes = entries_[open->path].bytes;
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::int32_t take = count;
  for (ShortCountSwitch& s : short_reads_) {
    // Calls that Enter failed do not advance this count. When several switches meet on one read,
    // the smallest limit holds.
    if (s.handle == handle && ++s.seen == s.nth) take = std::min(take, s.count);
  }
  // A position past the end reads as end of file: size 10 and position 12 give -2, clamped to 0.
  // `count` must not be negative, or the bounds of the clamp would cross.
  const std::int64_t n = std::clamp<std::int64_t>(size - open->position, 0, take);
  if (n > 0) std::memcpy(buffer, bytes.data() + open->position, static_cast<std::size_t>(n));
  open->position += n;
  *count_read = static_cast<std::int32_t>(n);
  // The resize comes after the bytes are copied, so this read still gives the old contents and the
  // caller meets the new size at its next call. The device is not told of it.
  for (ResizeSwitch& s : resizes_) {
    if (s.handle == handle && ++s.seen == s.nth) {
      entries_[open->path].bytes.resize(static_cast<std::size_t>(s.size));
    }
  }
  return 0;
}

OsError FakePlatform::WriteFile(Handle handle, const void* bytes, std::int32_t count,
                                std::int32_t* count_written) {
  *count_written = 0;
  if (const OsError e = Enter(Call::kWriteFile, "WriteFile " + std::to_string(count), handle)) {
    return e;
  }
  std::int32_t take = count;
  for (ShortCountSwitch& s : short_writes_) {
    // Applied before the console branch, so a write to a standard stream can be cut short as well.
    if (s.handle == handle && ++s.seen == s.nth) take = std::min(take, s.count);
  }
  if (IsStandardHandle(handle)) {
    console_order.push_back("file " + std::to_string(handle) + " " +
                            std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(take)));
    // The count asked for is recorded, while `console` receives only what was taken; a short write
    // therefore shows as a difference between the two.
    console_writes[handle].push_back(count);
    console[handle].append(static_cast<const char*>(bytes), static_cast<std::size_t>(take));
    *count_written = take;
    return 0;
  }
  OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  if (open->access != FileAccess::kReadWrite) return kErrorInvalidHandle;
  std::string& file = entries_[open->path].bytes;
  if (disk_capacity_) {
    std::int64_t used = 0;
    for (const auto& [path, entry] : entries_) used += static_cast<std::int64_t>(entry.bytes.size());
    // Only growth needs room. Writing 10 bytes at position 15 of a 20-byte file grows it by 5;
    // with room for 2, `take` becomes 10 - (5 - 2) = 7, which ends at 22.
    const std::int64_t grows =
        std::max<std::int64_t>(0, open->position + take - static_cast<std::int64_t>(file.size()));
    const std::int64_t room = *disk_capacity_ - used;
    if (grows > room) {
      take = static_cast<std::int32_t>(std::max<std::int64_t>(0, take - (grows - room)));
      // A filling disk shows first as a short count; the error comes at the call of which nothing
      // fits.
      if (take == 0) return kErrorDiskFull;
    }
  }
  const auto end = static_cast<std::size_t>(open->position + take);
  // The growth of a file held in memory is memory the limit counts.
  if (held_in_memory.count(open->path) != 0 && available_memory != kNoMemoryLimit &&
      file.size() < end) {
    // The smaller of the two is subtracted because the value is unsigned: 4 bytes available and a
    // growth of 10 must leave 0, not wrap around.
    available_memory -= std::min<std::uint64_t>(available_memory, end - file.size());
  }
  // This must precede the copy, which needs the room. A write past the end leaves zeros in the
  // gap: 2 bytes at position 5 of a 3-byte file make 7 bytes, with zeros at 3 and 4.
  if (file.size() < end) file.resize(end, '\0');
  std::memcpy(file.data() + open->position, bytes, static_cast<std::size_t>(take));
  if (device != nullptr) {
    // The device hears of the bytes taken, not those asked for, and at the offset where they
    // began, so this stands before the position moves.
    device->Wrote(open->path, open->position,
                  std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(take)));
  }
  open->position += take;
  *count_written = take;
  return 0;
}

OsError FakePlatform::SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                                     std::int64_t* position) {
  // Indexed by the value of `origin`, so the order here must be that of SeekOrigin's enumerators.
  static constexpr const char* kOrigins[] = {"begin", "current", "end"};
  if (const OsError e = Enter(Call::kSetFilePointer,
                              "SetFilePointer " + std::to_string(distance) + " " +
                                  kOrigins[static_cast<int>(origin)],
                              handle)) {
    return e;
  }
  OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  const auto size = static_cast<std::int64_t>(entries_[open->path].bytes.size());
  const std::int64_t from = origin == SeekOrigin::kBegin     ? 0
                            : origin == SeekOrigin::kCurrent ? open->position
                                                             : size;
  // A refused seek leaves the position as it was. With size 10, -4 from the end gives 6 and -11 is
  // refused; a position past the end is allowed.
  if (from + distance < 0) return kErrorInvalidParameter;
  open->position = from + distance;
  *position = open->position;
  return 0;
}

OsError FakePlatform::CloseHandle(Handle handle) {
  const OsError e = Enter(Call::kCloseHandle, "CloseHandle", handle);
  // Recorded whatever the outcome, so failed closes and handles that were not open are listed too.
  // An injected error takes precedence over the one for an unknown handle.
  closed_handles.push_back(handle);
  // A handle is gone even when its close fails.
  if (handles_.erase(handle) == 0 && e == 0) return kErrorInvalidHandle;
  return e;
}

// Held in memory, a file has nothing to write through: the call is logged, and fails only
// when a switch says so or the handle is not open.
OsError FakePlatform::FlushFileBuffers(Handle handle) {
  if (const OsError e = Enter(Call::kFlushFileBuffers, "FlushFileBuffers", handle)) return e;
  if (IsStandardHandle(handle)) return 0;
  const OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  if (device == nullptr) return 0;
  const OsError reported = device->WriteThrough(open->path, entries_[open->path].bytes);
  // This failure arises after Enter has returned 0, so it is counted here.
  if (reported != 0) ++injected_;
  return reported;
}

// The range is logged but not checked; after Enter, only whether the handle is open decides the
// answer.
OsError FakePlatform::RangeRequest(Call call, const char* name, Handle handle,
                                   std::int64_t offset, std::int64_t length) {
  const std::string log =
      std::string(name) + " " + std::to_string(offset) + " " + std::to_string(length);
  if (const OsError e = Enter(call, log, handle)) return e;
  return Find(handle) != nullptr ? 0 : kErrorInvalidHandle;
}

// Logged as "ReadFromDevice <offset> <count>"; the handle's position is left as it was.
OsError FakePlatform::ReadFromDevice(Handle handle, std::int64_t offset, void* buffer,
                                     std::int32_t count, std::int32_t* count_read) {
  *count_read = 0;
  const std::string log =
      "ReadFromDevice " + std::to_string(offset) + " " + std::to_string(count);
  if (const OsError e = Enter(Call::kReadFromDevice, log, handle)) return e;
  const OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  const Entry& entry = entries_[open->path];
  // The view is returned by value and kept in a local, because `bytes` refers to it until the copy
  // is done. Without a device, `device_bytes` stands in when set, and otherwise the cached bytes.
  const std::string viewed = device != nullptr ? device->DeviceView(open->path, entry.bytes) : "";
  const std::string& bytes = device != nullptr    ? viewed
                             : entry.device_bytes ? *entry.device_bytes
                                                  : entry.bytes;
  const std::int64_t n =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes.size()) - offset, 0, count);
  if (n > 0) std::memcpy(buffer, bytes.data() + offset, static_cast<std::size_t>(n));
  *count_read = static_cast<std::int32_t>(n);
  return 0;
}

// Held in memory, a file has nothing to write back: only the call is logged.
OsError FakePlatform::StartWriteBack(Handle handle, std::int64_t offset, std::int64_t length) {
  return RangeRequest(Call::kStartWriteBack, "StartWriteBack", handle, offset, length);
}

// Held in memory, a file needs no reading ahead: only the call is logged.
OsError FakePlatform::StartReadAhead(Handle handle, std::int64_t offset, std::int64_t length) {
  return RangeRequest(Call::kStartReadAhead, "StartReadAhead", handle, offset, length);
}

OsError FakePlatform::SetEndOfFile(Handle handle, std::int64_t size) {
  if (const OsError e = Enter(Call::kSetEndOfFile, "SetEndOfFile " + std::to_string(size), handle)) {
    return e;
  }
  OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  // A read-only handle gives the same error as a negative size here, unlike in WriteFile.
  if (open->access != FileAccess::kReadWrite || size < 0) return kErrorInvalidParameter;
  // The handle's position stays. After a shrink below it, the next read gives 0 bytes and the next
  // write fills the gap with zeros.
  entries_[open->path].bytes.resize(static_cast<std::size_t>(size), '\0');
  if (device != nullptr) device->Resized(open->path, size);
  return 0;
}

// Asked without Enter, so it is neither logged nor counted and cannot be made to fail by a switch.
bool FakePlatform::SizeIsItsLength(Handle handle) {
  const OpenHandle* open = Find(handle);
  return sizes_in_one_call && open != nullptr && !entries_[open->path].is_device;
}

OsError FakePlatform::GetFileSize(Handle handle, std::int64_t* size) {
  if (const OsError e = Enter(Call::kGetFileSize, "GetFileSize", handle)) return e;
  const OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  *size = static_cast<std::int64_t>(entries_[open->path].bytes.size());
  return 0;
}

OsError FakePlatform::GetHandleIdentity(Handle handle, FileIdentity* identity) {
  if (const OsError e = Enter(Call::kGetHandleIdentity, "GetHandleIdentity", handle)) return e;
  if (IsStandardHandle(handle)) {
    // `std_files` names the entry behind a standard stream. Its path is used without following
    // links, and a stream not listed gets a default identity.
    const auto file = std_files.find(handle);
    *identity = file == std_files.end() ? FileIdentity{} : IdentityOf(file->second);
    return 0;
  }
  const OpenHandle* open = Find(handle);
  if (open == nullptr) return kErrorInvalidHandle;
  *identity = IdentityOf(open->path);
  return 0;
}

OsError FakePlatform::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  if (const OsError e = Enter(Call::kGetFileIdentity, "GetFileIdentity " + path)) return e;
  std::string target;
  if (const OsError e = FollowLinks(path, &target)) return e;
  if (entries_.count(target) == 0) return kErrorFileNotFound;
  *identity = IdentityOf(target);
  return 0;
}

OsError FakePlatform::GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  if (const OsError e = Enter(Call::kGetFileAttributes, "GetFileAttributes " + path)) return e;
  // Checked before the lookup so that "file/x" reports a path error, not a missing file. A link as
  // the last component is not followed: the attributes are its own.
  if (const OsError e = ComponentError(path)) return e;
  const auto it = entries_.find(path);
  if (it == entries_.end()) return kErrorFileNotFound;
  attributes->is_directory = it->second.is_directory;
  attributes->is_link = it->second.is_link;
  return 0;
}

// Those of the Linux platform, whose numbers the fake gives.
std::span<const OsError> FakePlatform::MoreAbsentEntryErrors() {
  // Static, because the span returned only points at the array.
  static constexpr OsError kErrors[] = {kErrorNetNameDeleted, kErrorFilenameExcedRange,
                                        kErrorCantResolveFilename};
  return kErrors;
}

// Gives what GetFileAttributes gives, but under its own kind of call, so a test can fail one and
// let the other pass.
OsError FakePlatform::FindDirectoryEntry(const std::string& path, FileAttributes* attributes) {
  if (const OsError e = Enter(Call::kFindDirectoryEntry, "FindDirectoryEntry " + path)) return e;
  if (const OsError e = ComponentError(path)) return e;
  const auto it = entries_.find(path);
  if (it == entries_.end()) return kErrorFileNotFound;
  attributes->is_directory = it->second.is_directory;
  attributes->is_link = it->second.is_link;
  return 0;
}

// Takes one step: a link "d/l" that stores "f" gives "d/f", which may itself be a link or not
// exist.
OsError FakePlatform::ReadLinkTarget(const std::string& path, bool* names_target,
                                     std::string* target) {
  if (const OsError e = Enter(Call::kReadLinkTarget, "ReadLinkTarget " + path)) return e;
  if (const OsError e = ComponentError(path)) return e;
  const auto it = entries_.find(path);
  if (it == entries_.end()) return kErrorFileNotFound;
  if (!it->second.is_link) return kErrorInvalidParameter;
  *names_target = it->second.names_target;
  *target = TargetOf(path, it->second);
  return 0;
}

Handle FakePlatform::GetStdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kInput: return kStdIn;
    case StdStream::kOutput: return kStdOut;
    case StdStream::kError: return kStdErr;
  }
  return kErrorInvalidHandle;
}

bool FakePlatform::MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags,
                                       std::string_view text, std::u16string* wide) {
  if (++conversions_ == out_of_memory_at_conversion_) {
    ++injected_;
    // The new-handler runs before the throw, as a failing operator new would run it, so a handler
    // that exits or throws takes effect here. It is called once, not repeatedly.
    if (const std::new_handler on_failure = std::get_new_handler()) on_failure();
    throw std::bad_alloc();
  }
  return HostPlatform().MultiByteToWideChar(code_page, flags, text, wide);
}

bool FakePlatform::WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                                       std::string* text) {
  return HostPlatform().WideCharToMultiByte(code_page, wide, text);
}

int FakePlatform::GetLocaleInfo(LocaleItem item, char* buffer, int size) {
  const std::optional<std::string>& value =
      item == LocaleItem::kThousandSeparator ? thousand_separator : decimal_separator;
  // Sizes include the closing zero: a separator "," needs a buffer of 2 and returns 2. An unset
  // value or a buffer too small gives 0 and leaves the buffer untouched.
  if (!value || static_cast<int>(value->size()) + 1 > size) return 0;
  std::memcpy(buffer, value->c_str(), value->size() + 1);
  return static_cast<int>(value->size()) + 1;
}

bool FakePlatform::GetEnvironmentVariable(const std::string& name, std::string* value) {
  const auto it = environment.find(name);
  if (it == environment.end()) return false;
  *value = it->second;
  return true;
}

OsError FakePlatform::WriteConsole(Handle handle, std::string_view text) {
  // This error comes before the stuck check and leaves no record, whereas text refused by a stuck
  // console is listed as dropped.
  if (console_text_error != 0) return console_text_error;
  if (console_stuck) {
    console_order.push_back("dropped " + std::to_string(handle) + " " + std::string(text));
    return kErrorBusy;
  }
  console_order.push_back("console " + std::to_string(handle) + " " + std::string(text));
  console_text[handle].append(text);
  return 0;
}

bool FakePlatform::WaitForConsole(std::uint32_t timeout_ms) {
  // Nothing is waited for: the timeout is recorded and the answer comes at once, so long timeouts
  // cost a test no time.
  console_waits.push_back(timeout_ms);
  return !console_stuck;
}

std::string FakePlatform::GetErrorText(OsError error) {
  const auto it = error_texts.find(error);
  return it != error_texts.end() ? it->second : "system text " + std::to_string(error);
}

bool FakePlatform::StartTicker(std::uint32_t, void (*tick)(void* context), void* context) {
  // A second start is refused while one is running, and the first callback stays. No timer runs
  // here: the interval is ignored and the callback is only stored, so `context` must outlive its
  // later use.
  if (ticker_running) return false;
  ticker_tick_ = tick;
  ticker_context_ = context;
  ticker_running = true;
  return true;
}

void FakePlatform::ExitProcess(int status) {
  // Recorded before the throw, so the status remains even if a catch-all on the way swallows the
  // exception. Unlike a real exit, the throw unwinds the stack and runs destructors.
  exit_status = status;
  throw FakeProcessExit{status};
}

}  // namespace tolvane
