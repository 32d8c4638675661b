// Sizes in 64 bits, as the host gives them, and the largest file the layers
// above can handle: a larger one is refused when it is opened. The files
// are sparse (ftruncate): they take no room on the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

void make_sized_file(const char* name, long long size) {
  make_file(name, "head");
  ASSERT_EQ(::truncate(name, static_cast<off_t>(size)), 0);
}

struct size_case {
  const char* name;
  long long size;
  bool opens;
};

TEST(DosSizes, AreTheHostsOwnAndALargerFileThanCanBeHandledIsRefused) {
  const size_case cases[] = {
      {"the largest", dos_largest_file, true},
      {"one byte more", dos_largest_file + 1, false},
      {"4 GiB and 3 bytes", (4LL << 30) + 3, false},
      {"5 GiB", 5LL << 30, false},
  };
  for (bool host_paths : {false, true}) {
    dos_use_host_paths(host_paths);
    for (const size_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (host_paths ? ", host paths" : ", DOS names"));
      scratch_dir dir;
      make_sized_file("BIG.DAT", c.size);
      dos_find_data found;
      ASSERT_EQ(dos_find_first(bytes_of("BIG.DAT"), 7, &found), dos_error::none);
      EXPECT_EQ(found.size, c.size);
      int handle = -1;
      for (bool read_only : {false, true}) {
        const int error = read_only ? dos_open_to_read(bytes_of("BIG.DAT"), 7, &handle)
                                    : dos_open(bytes_of("BIG.DAT"), 7, &handle);
        if (!c.opens) {
          EXPECT_EQ(error, dos_error::file_too_large);
          continue;
        }
        ASSERT_EQ(error, dos_error::none);
        std::int64_t length = 0;
        EXPECT_EQ(dos_file_length(handle, &length), dos_error::none);
        EXPECT_EQ(length, c.size);
        EXPECT_EQ(dos_close(handle), dos_error::none);
      }
      // Emptied by a create, it is small again.
      ASSERT_EQ(dos_create(bytes_of("BIG.DAT"), 7, &handle), dos_error::none);
      EXPECT_EQ(dos_close(handle), dos_error::none);
      EXPECT_EQ(host_file_size("BIG.DAT"), 0);
    }
  }
  dos_use_host_paths(false);
}

}  // namespace
