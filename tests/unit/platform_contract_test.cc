// One contract for the platform seam, held by the fake and by the host platform alike.
// Each row arranges a few entries in a fresh folder, makes the calls it names and says
// what they answer; every row runs once against the fake (in its own tree) and once
// against the host platform (in a new temporary folder). Unit tests built on the fake
// then test the system that runs.
//
// The fake answers as Linux does. Where Windows answers differently, the row carries the
// Windows number too; a Windows host checks that one. The Windows build's unit tests run
// under Wine in the test run: where Wine answers otherwise than Windows, the row carries
// Wine's number as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rt/os_error.h"
#include "rt/platform.h"
#include "support/fake_platform.h"
#include "support/host_system.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// --- The folder a row runs in ------------------------------------------------------------

// Entries are named by paths relative to the folder ("dir/file"); Path gives what the
// platform is handed for such a name, and Name turns a path the platform gave back into
// that form again.
class Folder {
 public:
  virtual ~Folder() = default;
  virtual Platform& platform() = 0;
  virtual std::string Path(const std::string& name) const = 0;
  virtual std::string Name(const std::string& path) const = 0;
  virtual void MakeFile(const std::string& name, const std::string& bytes) = 0;
  virtual void MakeDirectory(const std::string& name) = 0;
  virtual void MakeLink(const std::string& name, const std::string& target) = 0;

  // Why a link could not be made (Windows grants the right to make one only to some
  // users, and Wine makes none); empty when every link was made.
  std::string refused_link;
};

class FakeFolder final : public Folder {
 public:
  // As the systems take a regular file's size: with one call.
  FakeFolder() { fake_.sizes_in_one_call = true; }
  Platform& platform() override { return fake_; }
  std::string Path(const std::string& name) const override { return name; }
  std::string Name(const std::string& path) const override { return path; }
  void MakeFile(const std::string& name, const std::string& bytes) override {
    fake_.AddFile(name, bytes);
  }
  void MakeDirectory(const std::string& name) override { fake_.AddDirectory(name); }
  void MakeLink(const std::string& name, const std::string& target) override {
    fake_.AddLink(name, target);
  }

 private:
  FakePlatform fake_;
};

class HostFolder final : public Folder {
 public:
  HostFolder() : platform_(HostPlatform()) {
    std::random_device random;
    do {
      root_ = fs::path(::testing::TempDir()) / ("seam_contract_" + std::to_string(random()));
    } while (!fs::create_directory(root_));
  }
  ~HostFolder() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Platform& platform() override { return platform_; }
  std::string Path(const std::string& name) const override {
    return root_.generic_string() + "/" + name;
  }
  std::string Name(const std::string& path) const override {
    const std::string prefix = root_.generic_string() + "/";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
  }
  void MakeFile(const std::string& name, const std::string& bytes) override {
    MakeParent(name);
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  void MakeDirectory(const std::string& name) override { fs::create_directories(Path(name)); }
  void MakeLink(const std::string& name, const std::string& target) override {
    MakeParent(name);
    const std::string refused = MakeHostLink(Path(name), target);
    if (!refused.empty()) refused_link = refused;
  }

 private:
  void MakeParent(const std::string& name) {
    fs::create_directories(fs::path(Path(name)).parent_path());
  }

  Platform& platform_;
  fs::path root_;
};

// --- What a row's calls give ---------------------------------------------------------------

// The failure of the call under test (0 for success) and, in words, what it gave.
struct Answer {
  explicit Answer(OsError error = 0, std::string result = "")
      : error(error), result(std::move(result)) {}
  OsError error;
  std::string result;
};

// A row's calls, on the platform and folder under test. Handles opened through Open are
// closed when the row ends, unless the row closed them itself through Close.
class Session {
 public:
  explicit Session(Folder& folder) : folder_(folder), platform_(folder.platform()) {}
  ~Session() {
    for (const Handle handle : open_) platform_.CloseHandle(handle);
  }

  Platform& platform() { return platform_; }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::string Name(const std::string& path) const { return folder_.Name(path); }

  // Opens `name`; the error, or success and the handle.
  OsError TryOpen(const std::string& name, FileAccess access, Disposition disposition,
                  Handle* handle) {
    const OsError error = platform_.OpenFile(Path(name), access, disposition, handle);
    if (error == 0) open_.push_back(*handle);
    return error;
  }
  // Opens a file the row needs open; a failure here fails the row.
  Handle Open(const std::string& name, FileAccess access = FileAccess::kRead) {
    Handle handle = kInvalidHandle;
    EXPECT_EQ(TryOpen(name, access, Disposition::kOpenExisting, &handle), 0u)
        << "opening " << name;
    return handle;
  }
  OsError Close(Handle handle) {
    std::erase(open_, handle);
    return platform_.CloseHandle(handle);
  }

  // The bytes from the handle's position to the end, read in one call.
  std::string ReadRest(Handle handle) {
    std::string bytes(64, '\0');
    std::int32_t count = 0;
    EXPECT_EQ(platform_.ReadFile(handle, bytes.data(), 64, &count), 0u);
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
  }
  // Moves the position on by reading `count` bytes, as a copy does.
  void Skip(Handle handle, std::int32_t count) {
    std::string skipped(static_cast<std::size_t>(count), '\0');
    std::int32_t got = 0;
    if (count == 0) return;
    EXPECT_EQ(platform_.ReadFile(handle, skipped.data(), count, &got), 0u);
    EXPECT_EQ(got, count);
  }
  std::int64_t Seek(Handle handle, std::int64_t distance, SeekOrigin origin) {
    std::int64_t position = -1;
    EXPECT_EQ(platform_.SetFilePointer(handle, distance, origin, &position), 0u);
    return position;
  }

 private:
  Folder& folder_;
  Platform& platform_;
  std::vector<Handle> open_;
};

// Bytes as text, a zero byte shown as "\0".
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

std::string KindOf(const FileAttributes& attributes) {
  if (attributes.is_directory) return attributes.is_link ? "directory link" : "directory";
  return attributes.is_link ? "link" : "file";
}

// --- The calls of the rows ---------------------------------------------------------------

constexpr FileAccess kRead = FileAccess::kRead;
constexpr FileAccess kReadWrite = FileAccess::kReadWrite;
constexpr Disposition kExisting = Disposition::kOpenExisting;
constexpr Disposition kCreate = Disposition::kOpenOrCreate;

using Arrange = std::function<void(Folder&)>;
using Calls = std::function<Answer(Session&)>;

Arrange File(std::string name, std::string bytes) {
  return [=](Folder& f) { f.MakeFile(name, bytes); };
}
Arrange Directory(std::string name) {
  return [=](Folder& f) { f.MakeDirectory(name); };
}
Arrange Link(std::string name, std::string target) {
  return [=](Folder& f) { f.MakeLink(name, target); };
}
Arrange Both(Arrange first, Arrange second) {
  return [=](Folder& f) {
    first(f);
    second(f);
  };
}
const Arrange kNothing = [](Folder&) {};

// Opens `name`; on success, reads the whole file back ("opened abc").
Calls OpenAndRead(std::string name, FileAccess access, Disposition disposition) {
  return [=](Session& s) {
    Handle handle = kInvalidHandle;
    const OsError error = s.TryOpen(name, access, disposition, &handle);
    return Answer{error, error == 0 ? "opened " + Shown(s.ReadRest(handle)) : ""};
  };
}
Calls OpenToRead(std::string name) { return OpenAndRead(name, kRead, kExisting); }

// Holds `name` open with `held` access and tries to open it again with `then` access.
Calls OpenWhileHeld(std::string name, FileAccess held, FileAccess then) {
  return [=](Session& s) {
    s.Open(name, held);
    Handle handle = kInvalidHandle;
    return Answer{s.TryOpen(name, then, kExisting, &handle)};
  };
}

// One read of up to `count` bytes after a move to `position`.
Calls ReadAt(std::string name, std::int64_t position, std::int32_t count) {
  return [=](Session& s) {
    const Handle handle = s.Open(name);
    s.Seek(handle, position, SeekOrigin::kBegin);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::int32_t got = -1;
    const OsError error = s.platform().ReadFile(handle, bytes.data(), count, &got);
    bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    return Answer{error, std::to_string(got) + " read " + Shown(bytes)};
  };
}

// The device's bytes at `position`, through a handle open to read and write (the
// destination's), after a read that moved its position elsewhere.
Calls ReadFromDeviceAt(std::string name, std::int64_t position, std::int32_t count) {
  return [=](Session& s) {
    const Handle handle = s.Open(name, kReadWrite);
    s.Skip(handle, 1);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::int32_t got = -1;
    const OsError error =
        s.platform().ReadFromDevice(handle, position, bytes.data(), count, &got);
    bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    return Answer{error, std::to_string(got) + " read " + Shown(bytes)};
  };
}

// One write of `bytes` at `position`, then the whole file read back.
Calls WriteAt(std::string name, FileAccess access, std::int64_t position, std::string bytes) {
  return [=](Session& s) {
    const Handle handle = s.Open(name, access);
    s.Seek(handle, position, SeekOrigin::kBegin);
    std::int32_t written = -1;
    const OsError error = s.platform().WriteFile(handle, bytes.data(),
                                                 static_cast<std::int32_t>(bytes.size()),
                                                 &written);
    s.Seek(handle, 0, SeekOrigin::kBegin);
    const std::string now = Shown(s.ReadRest(handle));
    return Answer{error, std::to_string(written) + " written, holds " + now};
  };
}

// One move after a read of `first` bytes; the position it gives, or after a failure the
// position the handle kept.
Calls SeekAfterReading(std::string name, std::int32_t first, std::int64_t distance,
                       SeekOrigin origin) {
  return [=](Session& s) {
    const Handle handle = s.Open(name);
    s.Skip(handle, first);
    std::int64_t position = -1;
    const OsError error = s.platform().SetFilePointer(handle, distance, origin, &position);
    if (error != 0) {
      const std::int64_t kept = s.Seek(handle, 0, SeekOrigin::kCurrent);
      return Answer{error, "kept " + std::to_string(kept)};
    }
    return Answer{error, "at " + std::to_string(position)};
  };
}

// The size query of the copy: the position, the end, and back to the position.
Calls SizeAfterReading(std::string name, std::int32_t first) {
  return [=](Session& s) {
    const Handle handle = s.Open(name);
    s.Skip(handle, first);
    const std::int64_t position = s.Seek(handle, 0, SeekOrigin::kCurrent);
    const std::int64_t size = s.Seek(handle, 0, SeekOrigin::kEnd);
    s.Seek(handle, position, SeekOrigin::kBegin);
    const std::string rest = Shown(s.ReadRest(handle));
    return Answer{0, "size " + std::to_string(size) + ", back at " + rest};
  };
}

// A call on a handle that was open and has been closed.
Calls OnAClosedHandle(std::function<Answer(Platform&, Handle)> call) {
  return [=](Session& s) {
    const Handle handle = s.Open("file");
    EXPECT_EQ(s.Close(handle), 0u);
    return call(s.platform(), handle);
  };
}

Calls Flush(FileAccess access) {
  return [=](Session& s) {
    return Answer{s.platform().FlushFileBuffers(s.Open("file", access))};
  };
}

// Sets the size of "file" through a handle with `access` placed after its first `skip`
// bytes, then says where the handle's position is and reads the file back.
Calls Truncate(FileAccess access, std::int64_t size, std::int32_t skip = 0) {
  return [=](Session& s) {
    const Handle handle = s.Open("file", access);
    s.Skip(handle, skip);
    const OsError error = s.platform().SetEndOfFile(handle, size);
    const std::int64_t position = s.Seek(handle, 0, SeekOrigin::kCurrent);
    s.Seek(handle, 0, SeekOrigin::kBegin);
    return Answer{error, "at " + std::to_string(position) + ", holds " + Shown(s.ReadRest(handle))};
  };
}

std::string KindOf(const FileIdentity& identity) {
  switch (identity.kind) {
    case FileKind::kRegularFile: return "file";
    case FileKind::kDevice: return "device";
    case FileKind::kOther: return "other";
  }
  return "";
}

// What `name` names, and whether it is the file an open handle on "file" reaches.
Calls Identity(std::string name) {
  return [=](Session& s) {
    FileIdentity named;
    const OsError error = s.platform().GetFileIdentity(s.Path(name), &named);
    if (error != 0) return Answer{error};
    FileIdentity opened;
    EXPECT_EQ(s.platform().GetHandleIdentity(s.Open("file"), &opened), 0u);
    const bool same = named.volume == opened.volume && named.index == opened.index &&
                      named.index_high == opened.index_high;
    return Answer{0, KindOf(named) + (same ? ", the same as file" : ", not file")};
  };
}

Calls Attributes(std::string name) {
  return [=](Session& s) {
    FileAttributes attributes;
    const OsError error = s.platform().GetFileAttributes(s.Path(name), &attributes);
    return Answer{error, error == 0 ? KindOf(attributes) : ""};
  };
}

// The attribute query's failure unless the platform lists it among the further failures
// that mean absence, and then success.
Calls AttributesMeaningAbsence(std::string name) {
  return [=](Session& s) {
    FileAttributes attributes;
    const OsError error = s.platform().GetFileAttributes(s.Path(name), &attributes);
    const std::span<const OsError> absent = s.platform().MoreAbsentEntryErrors();
    return Answer{std::ranges::find(absent, error) != absent.end() ? 0 : error};
  };
}

Calls LookUp(std::string name) {
  return [=](Session& s) {
    FileAttributes attributes;
    const OsError error = s.platform().FindDirectoryEntry(s.Path(name), &attributes);
    return Answer{error, error == 0 ? KindOf(attributes) : ""};
  };
}

Calls LinkTarget(std::string name) {
  return [=](Session& s) {
    bool names_target = false;
    std::string target;
    const OsError error = s.platform().ReadLinkTarget(s.Path(name), &names_target, &target);
    if (error != 0) return Answer{error};
    return Answer{0, (names_target ? "names " : "names nothing ") + s.Name(target)};
  };
}

// --- The table ---------------------------------------------------------------------------

struct Row {
  const char* name;  // the test's name
  Arrange arrange;
  Calls calls;
  OsError on_linux;    // the call's failure on Linux, and the fake's
  OsError on_windows;  // the same call's failure on Windows
  std::string result;  // what the calls gave, on both
  std::optional<OsError> on_wine = std::nullopt;  // where Wine's differs from Windows'
};

constexpr OsError kOk = 0;


const Arrange kAbc = File("file", "abc");

// A name whose path, once absolute, is longer than the 260 characters of the plain Windows
// form: Windows takes it only in the extended form, which the platform makes of it.
const std::string kDeepName =
    std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + "/file";

const Row kRows[] = {
    // Open
    {"OpenAFile", kAbc, OpenToRead("file"), kOk, kOk, "opened abc"},
    {"OpenAMissingFile", kNothing, OpenToRead("gone"), kErrorFileNotFound, kErrorFileNotFound, ""},
    {"OpenOrCreateMakesAnEmptyFile", kNothing, OpenAndRead("new", kReadWrite, kCreate), kOk,
     kOk, "opened "},
    {"OpenOrCreateNeverEmptiesAFile", kAbc, OpenAndRead("file", kReadWrite, kCreate), kOk, kOk,
     "opened abc"},
    // Windows tells a missing folder from a missing name; Linux does not.
    {"OpenOrCreateInAMissingFolder", kNothing, OpenAndRead("nowhere/new", kReadWrite, kCreate),
     kErrorFileNotFound, kErrorPathNotFound, ""},
    {"OpenUnderAFile", kAbc, OpenToRead("file/x"), kErrorPathNotFound, kErrorPathNotFound, ""},
    {"OpenOrCreateUnderAFile", kAbc, OpenAndRead("file/x", kReadWrite, kCreate), kErrorPathNotFound,
     kErrorPathNotFound, ""},
    {"OpenADirectoryToRead", Directory("dir"), OpenToRead("dir"), kErrorAccessDenied,
     kErrorAccessDenied, ""},
    {"OpenADirectoryToWrite", Directory("dir"), OpenAndRead("dir", kReadWrite, kCreate),
     kErrorAccessDenied, kErrorAccessDenied, ""},
    {"OpenFollowsALink", Both(kAbc, Link("link", "file")), OpenToRead("link"), kOk, kOk,
     "opened abc"},
    {"OpenADanglingLink", Link("link", "gone"), OpenToRead("link"), kErrorFileNotFound,
     kErrorFileNotFound, ""},
    {"OpenALoopOfLinks", Both(Link("a", "b"), Link("b", "a")), OpenToRead("a"),
     kErrorCantResolveFilename, kErrorCantResolveFilename, ""},
    {"TwoReadersShareAFile", kAbc, OpenWhileHeld("file", kRead, kRead), kOk, kOk, ""},
    {"AReaderKeepsWritersOut", kAbc, OpenWhileHeld("file", kRead, kReadWrite),
     kErrorSharingViolation, kErrorSharingViolation, ""},
    {"AWriterKeepsReadersOut", kAbc, OpenWhileHeld("file", kReadWrite, kRead),
     kErrorSharingViolation, kErrorSharingViolation, ""},
    {"AWriterKeepsWritersOut", kAbc, OpenWhileHeld("file", kReadWrite, kReadWrite),
     kErrorSharingViolation, kErrorSharingViolation, ""},
    {"OpenADeepPath", File(kDeepName, "abc"), OpenToRead(kDeepName), kOk, kOk, "opened abc"},
    // A wildcard is an ordinary character to Linux; to Windows it makes an invalid name,
    // never a pattern.
    {"OpenAWildcardName", kAbc, OpenToRead("fi*"), kErrorFileNotFound, kErrorInvalidName, ""},

    // Read
    {"ReadGivesAtMostTheCount", File("file", "abcdef"), ReadAt("file", 1, 3), kOk, kOk,
     "3 read bcd"},
    {"ReadStopsAtTheEnd", kAbc, ReadAt("file", 1, 10), kOk, kOk, "2 read bc"},
    {"ReadAtTheEndGivesNothing", kAbc, ReadAt("file", 3, 10), kOk, kOk, "0 read "},
    {"ReadBeyondTheEndGivesNothing", kAbc, ReadAt("file", 10, 10), kOk, kOk, "0 read "},
    {"ReadOnAClosedHandle", kAbc, OnAClosedHandle([](Platform& p, Handle h) {
       char byte;
       std::int32_t count = -1;
       const OsError error = p.ReadFile(h, &byte, 1, &count);
       return Answer{error, std::to_string(count) + " read"};
     }),
     kErrorInvalidHandle, kErrorInvalidHandle, "0 read"},

    // Read what the device holds, at a position of its own
    {"ReadFromDeviceGivesAtMostTheCount", File("file", "abcdef"), ReadFromDeviceAt("file", 2, 3),
     kOk, kOk, "3 read cde"},
    {"ReadFromDeviceStopsAtTheEnd", File("file", "abcdef"), ReadFromDeviceAt("file", 4, 10), kOk,
     kOk, "2 read ef"},
    {"ReadFromDeviceBeyondTheEndGivesNothing", kAbc, ReadFromDeviceAt("file", 10, 4), kOk, kOk,
     "0 read "},
    {"ReadFromDeviceOnAClosedHandle", kAbc, OnAClosedHandle([](Platform& p, Handle h) {
       char byte;
       std::int32_t count = -1;
       const OsError error = p.ReadFromDevice(h, 0, &byte, 1, &count);
       return Answer{error, std::to_string(count) + " read"};
     }),
     kErrorInvalidHandle, kErrorInvalidHandle, "0 read"},

    // Write
    {"WriteReplacesBytesInPlace", kAbc, WriteAt("file", kReadWrite, 1, "X"), kOk, kOk,
     "1 written, holds aXc"},
    {"WriteAtTheEndExtends", kAbc, WriteAt("file", kReadWrite, 3, "de"), kOk, kOk,
     "2 written, holds abcde"},
    {"WriteBeyondTheEndFillsTheGapWithZeros", kAbc, WriteAt("file", kReadWrite, 5, "z"), kOk,
     kOk, "1 written, holds abc\\0\\0z"},
    // Linux refuses the descriptor (EBADF); Windows refuses the access the handle lacks.
    {"WriteOnAReadOnlyHandle", kAbc, WriteAt("file", kRead, 0, "X"), kErrorInvalidHandle,
     kErrorAccessDenied, "0 written, holds abc"},
    {"WriteOnAClosedHandle", kAbc, OnAClosedHandle([](Platform& p, Handle h) {
       std::int32_t count = -1;
       const OsError error = p.WriteFile(h, "x", 1, &count);
       return Answer{error, std::to_string(count) + " written"};
     }),
     kErrorInvalidHandle, kErrorInvalidHandle, "0 written"},

    // Seek
    {"SeekFromTheStart", kAbc, SeekAfterReading("file", 1, 2, SeekOrigin::kBegin), kOk, kOk,
     "at 2"},
    {"SeekFromThePosition", kAbc, SeekAfterReading("file", 1, 1, SeekOrigin::kCurrent), kOk,
     kOk, "at 2"},
    {"SeekFromTheEnd", kAbc, SeekAfterReading("file", 0, -1, SeekOrigin::kEnd), kOk, kOk,
     "at 2"},
    {"SeekBeyondTheEnd", kAbc, SeekAfterReading("file", 0, 10, SeekOrigin::kBegin), kOk, kOk,
     "at 10"},
    // EINVAL on Linux, ERROR_NEGATIVE_SEEK on Windows; the position stays where it was.
    {"SeekBeforeTheStart", kAbc, SeekAfterReading("file", 1, -2, SeekOrigin::kCurrent),
     kErrorInvalidParameter, kErrorNegativeSeek, "kept 1"},
    {"SeekOnAClosedHandle", kAbc, OnAClosedHandle([](Platform& p, Handle h) {
       std::int64_t position = 0;
       return Answer{p.SetFilePointer(h, 0, SeekOrigin::kBegin, &position)};
     }),
     kErrorInvalidHandle, kErrorInvalidHandle, ""},

    // Size
    {"SizeOfAFileKeepsThePosition", File("file", "abcde"), SizeAfterReading("file", 2), kOk,
     kOk, "size 5, back at cde"},
    {"SizeOfAnEmptyFile", File("file", ""), SizeAfterReading("file", 0), kOk, kOk,
     "size 0, back at "},
    // A regular file's size in one call, and the position where it was.
    {"SizeOfAFileInOneCall", File("file", "abcde"),
     [](Session& s) {
       const Handle handle = s.Open("file");
       s.Skip(handle, 2);
       std::int64_t size = -1;
       const OsError error = s.platform().GetFileSize(handle, &size);
       const bool one_call = s.platform().SizeIsItsLength(handle);
       return Answer{error, "size " + std::to_string(size) + (one_call ? ", its length" : "") +
                                ", at " + std::to_string(s.Seek(handle, 0, SeekOrigin::kCurrent))};
     },
     kOk, kOk, "size 5, its length, at 2"},

    // Close and write-through
    {"CloseAnOpenHandle", kAbc, OnAClosedHandle([](Platform&, Handle) { return Answer{}; }), kOk,
     kOk, ""},
    {"CloseTwice", kAbc, OnAClosedHandle([](Platform& p, Handle h) { return Answer{p.CloseHandle(h)}; }),
     kErrorInvalidHandle, kErrorInvalidHandle, ""},
    {"CloseLetsTheNextWriterIn", kAbc,
     [](Session& s) {
       s.Close(s.Open("file", kReadWrite));
       return Answer{s.Close(s.Open("file", kReadWrite))};
     },
     kOk, kOk, ""},
    {"FlushAWrittenFile", kAbc, Flush(kReadWrite), kOk, kOk, ""},
    // Windows wants the right to write for a write-through; Linux has nothing to refuse.
    {"FlushAReadOnlyHandle", kAbc, Flush(kRead), kOk, kErrorAccessDenied, ""},
    {"FlushAClosedHandle", kAbc,
     OnAClosedHandle([](Platform& p, Handle h) { return Answer{p.FlushFileBuffers(h)}; }),
     kErrorInvalidHandle, kErrorInvalidHandle, ""},

    // Cut back
    // The handle's position stays where it was, past the new end too.
    {"SetEndOfFileCutsTheRestOff", File("file", "abcdef"), Truncate(kReadWrite, 2, 4), kOk, kOk,
     "at 4, holds ab"},
    // EINVAL on Linux, the missing right to write on Windows; Wine passes on the EINVAL of
    // its own call.
    {"SetEndOfFileOnAReadOnlyHandle", kAbc, Truncate(kRead, 1, 2), kErrorInvalidParameter,
     kErrorAccessDenied, "at 2, holds abc", kErrorInvalidParameter},

    // Identity, a link followed
    {"IdentityOfTheOpenFile", kAbc, Identity("file"), kOk, kOk, "file, the same as file"},
    {"IdentityThroughALink", Both(kAbc, Link("link", "file")), Identity("link"), kOk, kOk,
     "file, the same as file"},
    {"IdentityOfAnotherFile", Both(kAbc, File("other", "abc")), Identity("other"), kOk, kOk,
     "file, not file"},
    {"IdentityOfADirectory", Both(kAbc, Directory("dir")), Identity("dir"), kOk, kOk,
     "other, not file"},
    {"IdentityOfAMissingFile", kAbc, Identity("gone"), kErrorFileNotFound, kErrorFileNotFound, ""},

    // Attributes, a link not followed
    {"AttributesOfAFile", kAbc, Attributes("file"), kOk, kOk, "file"},
    {"AttributesOfADirectory", Directory("dir"), Attributes("dir"), kOk, kOk, "directory"},
    {"AttributesOfALink", Both(kAbc, Link("link", "file")), Attributes("link"), kOk, kOk,
     "link"},
    {"AttributesOfADanglingLink", Link("link", "gone"), Attributes("link"), kOk, kOk, "link"},
    {"AttributesOfAMissingName", kNothing, Attributes("gone"), kErrorFileNotFound,
     kErrorFileNotFound, ""},
    {"AttributesInAMissingFolder", kNothing, Attributes("nowhere/x"), kErrorFileNotFound,
     kErrorPathNotFound, ""},
    {"AttributesUnderAFile", kAbc, Attributes("file/x"), kErrorPathNotFound, kErrorPathNotFound,
     ""},
    {"AttributesOfADeepPath", File(kDeepName, "abc"), Attributes(kDeepName), kOk, kOk, "file"},
    {"AttributesOfAWildcardName", kAbc, Attributes("fi?e"), kErrorFileNotFound, kErrorInvalidName,
     ""},
    // Linux says through a loop of links that the entry is not there; Windows leaves that to
    // the directory listing.
    {"AttributesThroughALoopOfLinksMeanAbsenceOnLinux", Both(Link("a", "b"), Link("b", "a")),
     AttributesMeaningAbsence("a/x"), kOk, kErrorCantResolveFilename, ""},

    // Directory look-up, by exact name, a link not followed
    {"LookUpAFile", kAbc, LookUp("file"), kOk, kOk, "file"},
    {"LookUpADirectory", Directory("dir/sub"), LookUp("dir/sub"), kOk, kOk, "directory"},
    {"LookUpALink", Both(kAbc, Link("dir/link", "../file")), LookUp("dir/link"), kOk, kOk,
     "link"},
    {"LookUpAMissingName", File("dir/file", "x"), LookUp("dir/gone"), kErrorFileNotFound,
     kErrorFileNotFound, ""},
    {"LookUpInAMissingFolder", kNothing, LookUp("nowhere/x"), kErrorFileNotFound,
     kErrorPathNotFound, ""},
    // An invalid name to Windows (as Wine answers; Windows itself may say ERROR_DIRECTORY).
    {"LookUpUnderAFile", kAbc, LookUp("file/x"), kErrorPathNotFound, kErrorInvalidName, ""},
    {"LookUpADeepPath", File(kDeepName, "abc"), LookUp(kDeepName), kOk, kOk, "file"},
    // The name is looked up as it stands, never matched as a pattern.
    {"LookUpAWildcardName", kAbc, LookUp("fi*"), kErrorFileNotFound, kErrorInvalidName, ""},

    // Link target, a relative one joined to the link's own directory
    {"TargetOfARelativeLink", Link("dir/link", "file"), LinkTarget("dir/link"), kOk, kOk,
     "names dir/file"},
    {"TargetOfADanglingLink", Link("link", "gone"), LinkTarget("link"), kOk, kOk, "names gone"},
    {"TargetOfALinkToALink", Both(Link("a", "b"), Link("b", "a")), LinkTarget("a"), kOk, kOk,
     "names b"},
    // EINVAL on Linux, ERROR_NOT_A_REPARSE_POINT on Windows.
    {"TargetOfAPlainFile", kAbc, LinkTarget("file"), kErrorInvalidParameter,
     kErrorNotAReparsePoint, ""},
    {"TargetOfADirectory", Directory("dir"), LinkTarget("dir"), kErrorInvalidParameter,
     kErrorNotAReparsePoint, ""},
    {"TargetOfAMissingName", kNothing, LinkTarget("gone"), kErrorFileNotFound, kErrorFileNotFound,
     ""},
    {"TargetUnderAFile", kAbc, LinkTarget("file/x"), kErrorPathNotFound, kErrorPathNotFound, ""},

    // Standard handles
    {"StandardHandlesAreThreeDistinctHandles", kNothing,
     [](Session& s) {
       Platform& p = s.platform();
       const Handle in = p.GetStdHandle(StdStream::kInput);
       const Handle out = p.GetStdHandle(StdStream::kOutput);
       const Handle error = p.GetStdHandle(StdStream::kError);
       const bool distinct = in != out && out != error && in != error;
       const bool valid = in != kInvalidHandle && out != kInvalidHandle && error != kInvalidHandle;
       return Answer{0, distinct && valid ? "distinct" : "not distinct"};
     },
     kOk, kOk, "distinct"},
};

// --- The test ----------------------------------------------------------------------------

enum class Side { kFake, kHost };

// The failure a row expects of the platform on `side`.
OsError ExpectedOf(const Row& row, Side side) {
  if (!kHostIsWindows || side == Side::kFake) return row.on_linux;
  return HostIsWine() && row.on_wine ? *row.on_wine : row.on_windows;
}

struct Target {
  Side side;
  std::size_t row;
};

// Shown in test listings as the test's own name says it.
void PrintTo(const Target& target, std::ostream* out) {
  *out << (target.side == Side::kFake ? "the fake, " : "the host, ") << kRows[target.row].name;
}

class SeamContractTest : public ::testing::TestWithParam<Target> {};

TEST_P(SeamContractTest, AnswersAsThePlatformDoes) {
  const Row& row = kRows[GetParam().row];
  std::unique_ptr<Folder> folder;
  if (GetParam().side == Side::kFake) {
    folder = std::make_unique<FakeFolder>();
  } else {
    folder = std::make_unique<HostFolder>();
  }
  row.arrange(*folder);
  if (!folder->refused_link.empty()) {
    GTEST_SKIP() << "this system makes no symbolic link here: " << folder->refused_link;
  }
  const OsError expected = ExpectedOf(row, GetParam().side);
  Answer answer;
  {
    Session session(*folder);
    answer = row.calls(session);
  }
  EXPECT_EQ(answer.error, expected);
  EXPECT_EQ(answer.result, row.result);
}

std::vector<Target> AllTargets() {
  std::vector<Target> targets;
  for (const Side side : {Side::kFake, Side::kHost}) {
    for (std::size_t row = 0; row < std::size(kRows); ++row) targets.push_back({side, row});
  }
  return targets;
}

// Named by side and row: Seam/SeamContractTest.AnswersAsThePlatformDoes/Host_OpenAFile.
std::string NameOf(const ::testing::TestParamInfo<Target>& info) {
  const std::string side = info.param.side == Side::kFake ? "Fake_" : "Host_";
  return side + kRows[info.param.row].name;
}

INSTANTIATE_TEST_SUITE_P(Seam, SeamContractTest, ::testing::ValuesIn(AllTargets()), NameOf);

}  // namespace
}  // namespace tolvane
