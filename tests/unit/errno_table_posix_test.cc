// The Linux platform's errno table, read through to what the user sees: the message of a
// failed call, and whether a failed attribute query means the entry is not there.

#include "rt/platform/errno_table_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "rt/existing_file.h"
#include "rt/io_result.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

class LinuxErrnoTableTest : public FakeRunTest {};

TEST_F(LinuxErrnoTableTest, ErrorsReadAsTheUserSeesThem) {
  struct Row {
    int errno_value;
    OsError n;
    const char* message;
  };
  const Row rows[] = {
      {ENOENT, 2, "File not found"},
      {ENOTDIR, 3, "Invalid filename"},
      {ENAMETOOLONG, 206, "Invalid filename"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {EACCES, 5, "Access denied"},
      {EPERM, 5, "Access denied"},
      {EISDIR, 5, "Access denied"},
      {EWOULDBLOCK, 32, "Access denied"},
      {EBUSY, 32, "Access denied"},
      {ETXTBSY, 32, "Access denied"},
      {EBADF, 6, "Invalid file handle"},
      {ENOMEM, 8, "Unknown Run-Time error : 008"},
      {EROFS, 19, "Unknown Run-Time error : 150"},
      {ENOMEDIUM, 21, "Unknown Run-Time error : 152"},
      {ENOSPC, 112, "Disk Full"},
      {EDQUOT, 112, "Disk Full"},
      {EFBIG, 223, "Variant array cannot be created"},
      {EINVAL, 87, "Unknown Run-Time error : 087"},
      {EPIPE, 109, "Unknown Run-Time error : 109"},
      {ESPIPE, 132, "Unknown Run-Time error : 132"},
      {ETIMEDOUT, 121, "Unknown Run-Time error : 121"},
      {ENOTCONN, 64, "Unknown Run-Time error : 064"},
      {ESTALE, 64, "Unknown Run-Time error : 064"},
      {ECONNRESET, 64, "Unknown Run-Time error : 064"},
      {ECONNABORTED, 64, "Unknown Run-Time error : 064"},
      {ENETDOWN, 64, "Unknown Run-Time error : 064"},
      {ENETUNREACH, 64, "Unknown Run-Time error : 064"},
      {ENETRESET, 64, "Unknown Run-Time error : 064"},
      {EHOSTDOWN, 64, "Unknown Run-Time error : 064"},
      {EHOSTUNREACH, 64, "Unknown Run-Time error : 064"},
      {ESHUTDOWN, 64, "Unknown Run-Time error : 064"},
      {EIO, 1117, "Unknown Run-Time error : 1117"},
      {ENXIO, 1167, "Unknown Run-Time error : 1167"},
      {ENODEV, 1167, "Unknown Run-Time error : 1167"},
      {ELOOP, 1921, "Unknown Run-Time error : 1921"},
      // Any other errno is a general failure.
      {EXDEV, 31, "Unknown Run-Time error : 162"},
      {ENOEXEC, 31, "Unknown Run-Time error : 162"},
  };
  for (const Row& row : rows) {
    const OsError n = WindowsErrorFromErrno(row.errno_value);
    EXPECT_EQ(n, row.n) << row.errno_value;
    const FailureText expected{row.n == 223 ? "EVariantError" : "EInOutError", row.message};
    EXPECT_EQ(TextOf(FailureForIoCode(rt_, IoCodeFromOsError(n))), expected) << row.errno_value;
  }
}

// Linux's attribute query is lstat: these failures mean the entry is not there, and any
// other one leaves the decision to the directory listing.
TEST_F(LinuxErrnoTableTest, OnlyTheAbsenceErrorsOfLstatSkipTheExistenceTestsLookUp) {
  for (const int absent : {ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, EINVAL, ENOMEDIUM, ENOTCONN}) {
    SCOPED_TRACE(absent);
    EXPECT_TRUE(IsAbsentEntryError(HostPlatform(), WindowsErrorFromErrno(absent)));
  }
  for (const int other : {EACCES, EPERM, EIO, EBUSY, ENOMEM, EOVERFLOW, ENXIO}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsAbsentEntryError(HostPlatform(), WindowsErrorFromErrno(other)));
  }
}

}  // namespace
}  // namespace tolvane
