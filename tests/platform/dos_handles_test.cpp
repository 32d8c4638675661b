// The handles of the DOS layer on real files: read-only files, the handle
// table, writes, reads and seeks, file times, memory, and the end of the
// process with the trap that takes it in process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "support/dos_fixture.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

TEST_F(DosTest, ReadOnlyMeansTheOwnerWriteBitAlsoForRoot) {
  // Group and others may write, the owner may not: DOS sees a read-only file.
  make_file("GW.CSV", "data", 0464);
  EXPECT_EQ(open("GW.CSV"), dos_error::access_denied);
  EXPECT_EQ(create("GW.CSV"), dos_error::access_denied);
  EXPECT_EQ(read_bytes_of("GW.CSV"), "data");
  // Only the owner's write bit counts.
  make_file("OW.CSV", "data", 0600);
  EXPECT_EQ(open("OW.CSV"), 0);
}

TEST_F(DosTest, HandlesStayBelow32AndRunOut) {
  std::vector<int> seen;
  for (int i = 0; i < dos_handle_limit - dos_first_handle; ++i) {
    int h = -1;
    ASSERT_EQ(open("DATA.CSV", &h), 0) << i;
    EXPECT_GE(h, dos_first_handle);
    EXPECT_LT(h, dos_handle_limit);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0);
    seen.push_back(h);
  }
  EXPECT_EQ(open("DATA.CSV"), dos_error::too_many_open_files);
  EXPECT_EQ(create("NEW.CSV"), dos_error::too_many_open_files);
  EXPECT_EQ(host_file_size("NEW.CSV"), -1);
  // A closed handle is handed out again.
  close(seen[3]);
  int h = -1;
  EXPECT_EQ(open("DATA.CSV", &h), 0);
  EXPECT_EQ(h, seen[3]);
}

TEST_F(DosTest, HostRunningOutOfDescriptorsIsNoHandleLeft) {
  host_faults::fail_call(host_faults::call::open, 1, EMFILE);
  EXPECT_EQ(open("DATA.CSV"), dos_error::too_many_open_files);
  host_faults::fail_call(host_faults::call::open, 1, ENFILE);
  EXPECT_EQ(create("NEW.CSV"), dos_error::too_many_open_files);
}

TEST_F(DosTest, CreatingOverAFileOpenUnderAHandleIsRefused) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  EXPECT_EQ(create("data.csv"), dos_error::access_denied);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123456789");
  close(h);
  EXPECT_EQ(create("data.csv", &h), 0);
}

TEST_F(DosTest, CreateEmptiesAndOpenKeeps) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  close(h);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123456789");
  ASSERT_EQ(create("DATA.CSV", &h), 0);
  EXPECT_EQ(host_file_size("DATA.CSV"), 0);
  close(h);
  // A new file can be opened for writing again.
  ASSERT_EQ(create("FRESH.CSV", &h), 0);
  close(h);
  EXPECT_EQ(open("FRESH.CSV"), 0);
}

TEST_F(DosTest, WriteOfZeroBytesEndsTheFileHere) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  std::int32_t position = -1;
  ASSERT_EQ(dos_seek(h, 4, 0, &position), 0);
  int done = -1;
  ASSERT_EQ(write(h, "ab", &done), 0);
  EXPECT_EQ(done, 2);
  ASSERT_EQ(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "0123ab");
  // Beyond the end it lengthens the file with zeros, as DOS does.
  ASSERT_EQ(dos_seek(h, 8, 0, &position), 0);
  ASSERT_EQ(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(read_bytes_of("DATA.CSV"), std::string("0123ab\0\0", 8));
}

TEST_F(DosTest, ShortAndRefusedWrites) {
  int h = -1;
  ASSERT_EQ(create("OUT.CSV", &h), 0);
  int done = -1;

  // The disk fills up during the write: what fit is reported, no error.
  host_faults::limit_disk(3);
  EXPECT_EQ(write(h, "abcdefgh", &done), 0);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abc");
  // No room at all: refused.
  EXPECT_NE(write(h, "d", &done), 0);
  EXPECT_EQ(done, 0);
  host_faults::limit_disk(-1);

  for (int error : {EIO, EBADF, EFBIG}) {
    SCOPED_TRACE(error);
    host_faults::fail_call(host_faults::call::write, 1, error);
    EXPECT_NE(write(h, "x", &done), 0);
    EXPECT_EQ(done, 0);
  }
  // An interrupted write is done again.
  host_faults::fail_call(host_faults::call::write, 1, EINTR);
  EXPECT_EQ(write(h, "de", &done), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcde");
  // So is an interrupted truncation; a failing one is refused.
  host_faults::fail_call(host_faults::call::ftruncate, 1, EINTR);
  ASSERT_EQ(dos_seek(h, 4, 0, nullptr), 0);
  EXPECT_EQ(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcd");
  host_faults::fail_call(host_faults::call::ftruncate, 1, EIO);
  ASSERT_EQ(dos_seek(h, 2, 0, nullptr), 0);
  EXPECT_NE(dos_write(h, "", 0, &done), 0);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "abcd");
}

TEST_F(DosTest, ReadsToTheEndAndThroughInterruptions) {
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  char buffer[16] = {};
  int done = -1;
  host_faults::fail_call(host_faults::call::read, 1, EINTR);
  ASSERT_EQ(dos_read(h, buffer, 4, &done), 0);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  ASSERT_EQ(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 6);
  ASSERT_EQ(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 0);
  host_faults::fail_call(host_faults::call::read, 1, EIO);
  EXPECT_NE(dos_read(h, buffer, 16, &done), 0);
  EXPECT_EQ(done, 0);
}

TEST_F(DosTest, Seeks) {
  struct seek_case {
    std::int32_t offset;
    int method;
    int error;            // 0: moved
    std::int32_t result;  // the new position, or where the file stays
  };
  const seek_case cases[] = {
      {3, 0, 0, 3},           {2, 1, 0, 5},
      {-1, 1, 0, 4},          {0, 2, 0, 10},
      {-4, 2, 0, 6},          {20, 0, 0, 20},
      {-1, 0, -1, 20},        {-11, 2, -1, 20},
      {-100, 1, -1, 20},      {0, 3, dos_error::invalid_function, 20},
      {INT32_MAX, 1, -1, 20}, {0, 0, 0, 0},
  };
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  for (const seek_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " method " << c.method);
    std::int32_t position = -7;
    int error = dos_seek(h, c.offset, c.method, &position);
    if (c.error == 0) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(position, c.result);
    } else {
      if (c.error > 0) {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_NE(error, 0);
    }
    // Where the next byte comes from.
    std::int32_t here = -1;
    ASSERT_EQ(dos_seek(h, 0, 1, &here), 0);
    EXPECT_EQ(here, c.result);
  }
  host_faults::fail_call(host_faults::call::lseek, 1, EIO, true);
  EXPECT_NE(dos_seek(h, 0, 0, nullptr), 0);
}

TEST_F(DosTest, InvalidHandles) {
  char b = 0;
  int done = 0;
  for (int h : {-1, 0, 4, 5, 31, 32, 255}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
    EXPECT_EQ(dos_read(h, &b, 1, &done), dos_error::invalid_handle);
    EXPECT_EQ(dos_write(h, &b, 1, &done), dos_error::invalid_handle);
    EXPECT_EQ(dos_seek(h, 0, 0, nullptr), dos_error::invalid_handle);
  }
  int h = -1;
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  close(h);
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
  // A close the host reports as failed still frees the handle.
  ASSERT_EQ(open("DATA.CSV", &h), 0);
  host_faults::fail_call(host_faults::call::close, 1, EIO);
  EXPECT_NE(dos_close(h), 0);
  std::erase(handles_, h);
  EXPECT_EQ(dos_close(h), dos_error::invalid_handle);
}

TEST_F(DosTest, FileTimeIsCopiedExactly) {
  set_modification_time("DATA.CSV", {1234567890, 123456789});
  int from = -1;
  int to = -1;
  ASSERT_EQ(open("DATA.CSV", &from), 0);
  ASSERT_EQ(create("COPY.CSV", &to), 0);
  dos_file_time t;
  ASSERT_EQ(dos_get_file_time(from, &t), 0);
  EXPECT_EQ(t.seconds, 1234567890);
  EXPECT_EQ(t.nanoseconds, 123456789);
  ASSERT_EQ(dos_set_file_time(to, t), 0);
  close(to);
  EXPECT_EQ(modification_time("COPY.CSV"), (host_time{1234567890, 123456789}));

  EXPECT_NE(dos_set_file_time(from, {0, 1000000000}), 0);
  host_faults::fail_call(host_faults::call::futimens, 1, EPERM);
  EXPECT_EQ(dos_set_file_time(from, t), dos_error::access_denied);
  host_faults::fail_call(host_faults::call::fstat, 1, EIO);
  EXPECT_NE(dos_get_file_time(from, &t), 0);
}

TEST_F(DosTest, Allocation) {
  void* block = nullptr;
  std::int32_t largest = -1;
  ASSERT_EQ(dos_allocate(65520, &block, &largest), 0);
  ASSERT_NE(block, nullptr);
  static_cast<unsigned char*>(block)[65519] = 1;
  dos_free(block);

  host_faults::fail_call(host_faults::call::malloc, 1, ENOMEM);
  block = &largest;
  EXPECT_EQ(dos_allocate(65520, &block, &largest), dos_error::insufficient_memory);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(host_faults::calls(host_faults::call::free), 1);
}

TEST(DosExitTest, EndsTheProcessWithTheCode) {
  EXPECT_EXIT(dos_exit(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(dos_exit(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// ---- the trap of the end of the process ------------------------------------

// The trap that lets a test or a fuzzer run the program's end of the
// process in-process.
namespace {

int trapped_code = -1;
int trap_calls = 0;
struct trapped {};

void jumping_trap(int code) {
  trapped_code = code;
  ++trap_calls;
  throw trapped{};
}

void returning_trap(int) {}

// dos_exit under the jumping trap; the exit code it was given.
int exit_through_trap(int code) {
  trapped_code = -1;
  try {
    dos_exit(code);
  } catch (const trapped&) {
  }
  return trapped_code;
}

TEST(ExitTrap, TakesTheEndOfTheProcessWithItsCode) {
  dos_set_exit_trap(jumping_trap);
  trap_calls = 0;
  EXPECT_EQ(exit_through_trap(0), 0);
  EXPECT_EQ(exit_through_trap(1), 1);
  // Still in place for the next run.
  EXPECT_EQ(exit_through_trap(1), 1);
  EXPECT_EQ(trap_calls, 3);
  dos_set_exit_trap(nullptr);
}

TEST(ExitTrapDeathTest, WithoutATrapTheProcessEnds) {
  dos_set_exit_trap(jumping_trap);
  dos_set_exit_trap(nullptr);
  EXPECT_EXIT(dos_exit(3), ::testing::ExitedWithCode(3), "");
}

TEST(ExitTrapDeathTest, ATrapThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        dos_set_exit_trap(returning_trap);
        dos_exit(1);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
