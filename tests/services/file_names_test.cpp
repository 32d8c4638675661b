// The name check, file_size and copy_file on real files.
#include "services/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "services/files.h"
#include "services/messages.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

// Turns the message into a std::string, so it compares by content and a failure prints it. An
// empty string means that the last operation succeeded.
std::string last_message() { return str(last_error_message()); }

TEST(NameCheckTest, NamesThatPass) {
  // The limits count Shift-JIS bytes, not characters: 8 for a base, 3 for an extension and 63 for
  // the whole name. Seven times the 8 bytes of "ABCDEFG\" plus the 7 of "ABC.EXT" make exactly 63.
  // Half-width katakana take one byte each, so eight of them still fit a base.
  const std::string names[] = {
      "DATA.CSV",
      "data.csv",
      "A:\\WORK\\DATA.CSV",
      "a:data.csv",
      "\\DATA.CSV",
      "..\\DATA.CSV",
      ".\\DATA.CSV",
      "..\\..\\X",
      "DIR/FILE.CSV",
      "A:/WORK\\X.Y",
      "DIR.EXT\\FILE",
      "表.CSV",
      "ソフト.CSV",
      "表\\ソ\\表.CSV",  // trail bytes 0x5C next to real separators
      "一二三.TXT",      // a base of three double-byte characters
      "一二三四",        // and of four (8 bytes)
      "ｶﾀｶﾅｶﾀｶﾅ.ｶﾅﾅ",
      "A",
      "A.B",
      "12345678.123",
      "!#$%&'()",
      "-^{}@~_.!#$",
      repeat("ABCDEFG\\", 7) + "ABC.EXT",  // 63 bytes
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The source is UTF-8 while the check works on Shift-JIS bytes, so each name is converted
    // first.
    std::string bytes = sjis_of(name);
    EXPECT_TRUE(name_check(as_text(bytes)));
  }
}

TEST(NameCheckTest, NamesThatAreRefused) {
  // Many of these are one step past a name that passes: 56 + 8 bytes make 64, and 7 digits plus a
  // double-byte character make a base of 9. ".." passes in front of a separator but is refused as
  // the last part, because it names no file.
  const std::string names[] = {
      "",
      "ABCDEFGHI",
      "A.CSVX",
      repeat("ABCDEFG\\", 7) + "ABCD.EXT",  // 64 bytes
      "MY FILE",
      "DATA.CSV ",
      " DATA",
      "DATA.OLD.CSV",
      "一二三四五",  // 10 bytes
      "一二三四五.TXT",
      "1234567表",  // the character straddles the 8th byte
      "A.表表",
      "AB:DATA.CSV",
      "1:DATA.CSV",
      ":DATA.CSV",
      "A:",
      "A:B:C",
      "DIR\\A:B",
      "DIR\\",
      "DIR/",
      "\\",
      "DATA.",
      ".CSV",
      ".",
      "..",
      "DIR\\\\FILE",
      "TOOLONGDIR\\A",
      "D.E.F\\A",
      "A+B",
      "A,B",
      "A;B",
      "A=B",
      "A[B",
      "A]B",
      "A*",
      "A?",
      "A\"B",
      "A|B",
      "A<B",
      "A>B",
      "A\tB",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string bytes = sjis_of(name);
    EXPECT_FALSE(name_check(as_text(bytes)));
  }
  // Bytes that are no allowed character.
  const std::string raw[] = {
      std::string("A\0B", 3),
      "A\x01",
      "\x7F",
      "\x80",
      "\xA0",
      "A\x95",
      "\x95\x20",
      "\x95\x7F",
      "\x95\x3A",
      "\x95/X",
  };
  // These go in unconverted, as they are no valid text to convert. The explicit length of 3 keeps
  // the zero byte in the first one. The 0x95 entries are a lead byte with no trail byte after it,
  // or with one outside the allowed range.
  for (const std::string& name : raw) {
    // PrintToString escapes the bytes, which keeps control characters and broken text out of the
    // log.
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(name_check(as_text(name)));
  }
}

class FileNamesTest : public ::testing::Test {
 protected:
  // The fault layer goes in before the file services start, and TearDown takes it out after the
  // files are closed, so the services run on it for their whole life.
  void SetUp() override {
    host_faults::install();
    start_file_services();
    make_file("DATA.CSV", "0123456789");
    // Mode 0444 makes this the read-only file that copies must refuse, both as source and as
    // destination.
    make_file("RO.CSV", "keep", 0444);
    make_file("EMPTY", "");
    make_directory("SUB");
    make_file("SUB/IN.CSV", "in");
  }
  void TearDown() override {
    close_all_files();
    host_faults::uninstall();
  }

  // The lowest handle is free again: nothing was left open.
  void expect_no_handle_left_open() {
    // An open gets the lowest free handle. If an earlier operation had left one open, h would come
    // out above dos_first_handle. The handle is closed again, so the check can be repeated after
    // each case.
    int h = -1;
    ASSERT_EQ(dos_open(reinterpret_cast<const unsigned char*>("DATA.CSV"), 8, &h), 0);
    EXPECT_EQ(h, dos_first_handle);
    dos_close(h);
  }

  scratch_dir dir_;
};

TEST_F(FileNamesTest, JapaneseNamesPassAndOpen) {
  for (const char* name : {"表.CSV", "ソフト.CSV"}) {
    SCOPED_TRACE(name);
    const std::string bytes = sjis_of(name);
    file_object f;
    // The services get the name in Shift-JIS, where the second byte of some of these characters
    // equals a backslash. Taking that byte for a separator would make the create fail or put the
    // file elsewhere.
    create_file(f, as_text(bytes));
    ASSERT_EQ(last_message(), "");
    write_text(f, as_text("x,y"));
    close_file(f);
    EXPECT_EQ(read_bytes_of(name), "x,y");  // the host name is UTF-8
    open_file(f, as_text(bytes));
    ASSERT_EQ(last_message(), "");
    EXPECT_EQ(read_byte(f), 'x');
    close_file(f);
    EXPECT_EQ(file_size(as_text(bytes)), 3);
  }
}

TEST_F(FileNamesTest, FileSize) {
  struct size_case {
    const char* name;
    std::int32_t size;
    text message;
  };
  // Size 0 alone says nothing: EMPTY and NONE both give it, and the message tells them apart. A
  // directory counts as a file not found, and names are found in any case.
  const size_case cases[] = {
      {"DATA.CSV", 10, {}},
      {"data.csv", 10, {}},
      {"EMPTY", 0, {}},
      {"RO.CSV", 4, {}},
      {"SUB\\IN.CSV", 2, {}},
      {"NONE", 0, msg::file_not_found},
      {"SUB", 0, msg::file_not_found},
      {"NODIR\\X", 0, msg::file_not_found},
      {"BAD NAME", 0, msg::bad_name},
      {"TOOLONGNAME", 0, msg::bad_name},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale message is planted first, so a success has to clear it and a failure has to replace
    // it.
    set_last_error_message(msg::disk_full);
    EXPECT_EQ(file_size(as_text(c.name)), c.size);
    EXPECT_EQ(last_message(), str(c.message));
  }
}

struct copy_case {
  const char* name;
  std::function<void()> prepare;
  const char* source;
  const char* destination;
  text message;
  // Null means that the copy must not have made DST at all.
  const char* result_file;  // what to look at afterwards
  std::string result;       // its content
  bool time_copied;
};

// Put on the source by hand, so a fresh copy has this time when copy_file carried it over, not by
// being written just now.
constexpr host_time source_time = {1000000007, 987654321};

TEST_F(FileNamesTest, CopyFile) {
  const std::string big = std::string(150000, 'b') + "end";
  // With the 65520-byte buffer, the 150003 bytes of the big source take three transfers, the last
  // of 18963 bytes. The self-copies must be refused before the destination is emptied, or the
  // source would be lost; "src" reaches the same file as "SRC". The read-only source is refused as
  // well, although its mode would allow reading.
  const copy_case cases[] = {
      {"an empty source", [] { make_file("SRC", ""); }, "SRC", "DST", {}, "DST", "", true},
      {"several transfers", [&] { make_file("SRC", big); }, "SRC", "DST", {}, "DST", big, true},
      {"a longer destination is emptied first",
       [] {
         make_file("SRC", "short");
         make_file("DST", std::string(500, 'o'));
       },
       "SRC",
       "DST",
       {},
       "DST",
       "short",
       true},
      {"names in any case",
       [] { make_file("SRC", "abc"); },
       "src",
       "sub\\dst",
       {},
       "SUB/dst",
       "abc",
       true},
      {"a read-only destination is left alone", [] { make_file("SRC", "new"); }, "SRC", "RO.CSV",
       msg::create_failed, "RO.CSV", "keep", false},
      {"a directory as destination", [] { make_file("SRC", "new"); }, "SRC", "SUB",
       msg::create_failed, "SRC", "new", false},
      {"onto itself", [] { make_file("SRC", "self"); }, "SRC", "SRC", msg::create_failed, "SRC",
       "self", false},
      {"onto itself under another case", [] { make_file("SRC", "self"); }, "SRC", "src",
       msg::create_failed, "SRC", "self", false},
      {"a missing source", [] {}, "NONE", "DST", msg::file_not_found, nullptr, "", false},
      {"a source in a missing directory", [] {}, "NODIR\\SRC", "DST", msg::path_not_found, nullptr,
       "", false},
      {"a read-only source", [] {}, "RO.CSV", "DST", msg::open_failed, nullptr, "", false},
      {"a destination in a missing directory", [] { make_file("SRC", "x"); }, "SRC", "NODIR\\DST",
       msg::path_not_found, nullptr, "", false},
      {"a bad source name", [] {}, "BAD NAME", "DST", msg::bad_name, nullptr, "", false},
      {"a bad destination name", [] { make_file("SRC", "x"); }, "SRC", "DST.TOOLONG", msg::bad_name,
       nullptr, "", false},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // host_file_size gives -1 for a missing file, and several cases prepare no SRC, so the time is
    // set when there is one.
    if (host_file_size("SRC") >= 0) set_modification_time("SRC", source_time);
    set_last_error_message(msg::disk_full);

    copy_file(as_text(c.source), as_text(c.destination));

    EXPECT_EQ(last_message(), str(c.message));
    if (c.result_file) {
      EXPECT_EQ(read_bytes_of(c.result_file), c.result);
      if (c.time_copied) {
        EXPECT_EQ(modification_time(c.result_file), source_time);
      }
    } else {
      EXPECT_EQ(host_file_size("DST"), -1);
    }
    // The transfer buffer went back, and no handle stayed open.
    EXPECT_EQ(host_faults::blocks_held(), 0);
    // Checked after each case, refusals included, so a leak is reported under the case that caused
    // it.
    expect_no_handle_left_open();
    ::unlink("SRC");
    ::unlink("DST");
  }
  // After all the cases, the refused copies must not have changed the permissions of the read-only
  // file either.
  struct stat st;
  ASSERT_EQ(::stat("RO.CSV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A copy that fails in any way leaves no copy: an older destination stays
// as it was, and no other file is left.
TEST_F(FileNamesTest, CopyFailuresOfTheHost) {
  using host_faults::call;
  // 5000 bytes fit into one transfer, so the first write is the whole copy. 100000 bytes need two,
  // 65520 and 34480, which is what lets a case fail the second write after the first has
  // succeeded.
  const std::string five_k(5000, 'f');
  const std::string big(100000, 'g');
  struct fault_case {
    const char* name;
    std::string source;
    std::function<void()> fault;
    text message;
  };
  // The number in fail_call picks which call of that kind fails, counted from 1. The disk limit of
  // 1000 bytes is below the 5000 of the source, so the copy runs out of room partway.
  const fault_case cases[] = {
      {"no memory for the transfer buffer", five_k,
       [] { host_faults::fail_call(call::malloc, 1, ENOMEM); }, msg::copy_no_memory},
      {"a refused write", five_k, [] { host_faults::fail_call(call::write, 1, EIO); },
       msg::write_failed},
      {"a refused second transfer", big, [] { host_faults::fail_call(call::write, 2, EIO); },
       msg::write_failed},
      {"a full disk", five_k, [] { host_faults::limit_disk(1000); }, msg::disk_full},
      {"the time cannot be set", five_k, [] { host_faults::fail_call(call::futimens, 1, EPERM); },
       msg::copy_time_failed},
      {"the byte copy's failure wins over the time's", five_k,
       [] {
         // Both faults are set, and the message must be that of the write, the failure that costs
         // data.
         host_faults::fail_call(call::write, 1, EIO);
         host_faults::fail_call(call::futimens, 1, EPERM);
       },
       msg::write_failed},
      {"an unreadable source", five_k, [] { host_faults::fail_call(call::read, 1, EIO); },
       msg::read_failed},
      {"the copy cannot be synced", five_k, [] { host_faults::fail_call(call::fsync, 1, EIO); },
       msg::write_failed},
      {"the copy cannot be put in place", five_k,
       [] {
         // A new destination can be put in place by a link and an existing one by a rename. Both
         // are made to fail, so the case holds with and without an older copy.
         host_faults::fail_call(call::linkat, 1, EIO, true);
         host_faults::fail_call(call::renameat, 1, EIO);
       },
       msg::write_failed},
  };
  for (const fault_case& c : cases) {
    for (bool older : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (older ? ", over an older copy" : ""));
      make_file("SRC", c.source);
      set_modification_time("SRC", source_time);
      if (older) make_file("DST", "older");
      // Set last, right before the copy, so that making the files does not use up the fault.
      c.fault();

      copy_file(as_text("SRC"), as_text("DST"));

      // Lifts the disk limit before the checks and before the next round makes its files.
      host_faults::limit_disk(-1);
      EXPECT_EQ(last_message(), str(c.message));
      // "older" is 5 bytes long, and -1 stands for no file.
      EXPECT_EQ(host_file_size("DST"), older ? 5 : -1);
      if (older) {
        EXPECT_EQ(read_bytes_of("DST"), "older");
      }
      // A half-written copy under a hidden name would show here even though DST looks right.
      EXPECT_EQ(hidden_names_in("."), "");
      EXPECT_EQ(host_faults::blocks_held(), 0);
      expect_no_handle_left_open();
      ::unlink("DST");
    }
  }
}

// The copy is a new file renamed into place: a symlink of the
// destination's name is replaced, never written through, and the copy has
// the source's permission bits.
TEST_F(FileNamesTest, CopyReplacesTheDestinationInOneStep) {
  struct link_case {
    const char* name;
    bool target_exists;
  };
  const link_case cases[] = {{"a symlink to a file", true}, {"a dangling symlink", false}};
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode 0600 is narrower than the usual 0644, so finding it on the copy shows that it came from
    // the source.
    make_file("SRC", "source bytes", 0600);
    ::unlink("VICTIM");
    if (c.target_exists) make_file("VICTIM", "victim");
    ASSERT_EQ(::symlink("VICTIM", "DST"), 0);
    copy_file(as_text("SRC"), as_text("DST"));
    EXPECT_EQ(last_message(), "");
    // lstat looks at the name itself. A stat would follow a surviving link and report the regular
    // file behind it.
    struct stat st = {};
    ASSERT_EQ(::lstat("DST", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_bytes_of("DST"), "source bytes");
    // In the dangling case VICTIM must still be missing: writing through the link would have
    // created it.
    EXPECT_EQ(file_exists("VICTIM"), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_bytes_of("VICTIM"), "victim");
    }
    EXPECT_EQ(hidden_names_in("."), "");
    ::unlink("DST");
  }
}

TEST_F(FileNamesTest, CopyTransfersInPiecesOfTheBufferSize) {
  // 65520 bytes fill the buffer exactly and take one write, with no empty one after it. One byte
  // more needs a second write for that single byte.
  for (int size : {65520, 65521}) {
    SCOPED_TRACE(size);
    make_file("SRC", std::string(static_cast<std::size_t>(size), 'p'));
    // The counter runs on over the whole test, so the copy's writes are counted as a difference
    // from here.
    const int writes = host_faults::calls(host_faults::call::write);
    copy_file(as_text("SRC"), as_text("DST"));
    EXPECT_EQ(last_message(), "");
    EXPECT_EQ(host_faults::calls(host_faults::call::write) - writes, size == 65520 ? 1 : 2);
    EXPECT_EQ(host_file_size("DST"), size);
  }
}

TEST_F(FileNamesTest, RepeatedRefusedCopiesLeakNoHandle) {
  make_file("SRC", "x");
  // Twice the handle limit is enough for a leak of even one handle per refusal to use them all up.
  // The message would then change from create_failed, and the assert stops at the first such
  // round.
  for (int i = 0; i < 2 * dos_handle_limit; ++i) {
    copy_file(as_text("SRC"), as_text("RO.CSV"));
    ASSERT_EQ(last_message(), str(msg::create_failed)) << i;
  }
  // A copy that succeeds afterwards shows that handles are still to be had for both source and
  // destination.
  copy_file(as_text("SRC"), as_text("DST"));
  EXPECT_EQ(last_message(), "");
  EXPECT_EQ(read_bytes_of("DST"), "x");
}

}  // namespace
