// The file services on real files: buffered reading and writing, the
// end-of-file state, seeks, close and reopen, the messages of refused opens
// and failed writes, and the fatal stops.
#include "services/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/dos.h"
#include "services/file_names.h"
#include "services/messages.h"
#include "services/process.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/stderr_console.h"
#include "support/texts.h"

namespace {

// Copies the text into a string so that the tests compare contents. An empty string means that no
// message is set.
std::string last_message() { return str(last_error_message()); }
// A message as the stderr console shows it.
std::string utf8(text t) {
  // The conversion must succeed within 512 bytes and end in a zero byte, because the returned
  // string is built from a plain char pointer.
  char out[512];
  EXPECT_TRUE(cp932::to_utf8(t.bytes, t.length, out, sizeof out));
  return out;
}

// The state byte holds the kind together with flags such as write_error and disk_full. Masking
// lets a test ask whether an object is open even after a failed write has set a flag.
std::uint8_t kind(const file_object& f) { return f.state & file_state::kind_mask; }

// Makes test content in which a lost, doubled or swapped byte shows up. The bytes run 3, 10, 17
// and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6. Since 7 is odd, the
// sequence repeats only after 256 bytes.
std::string pattern(int size) {
  std::string s;
  for (int i = 0; i < size; ++i) s += static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Each test gets a fresh fixture with two file objects, enough to check how one open file affects
// another. The tests lean on the services' shared state, namely the last error message, the open
// file count and the last read file, so SetUp starts the services anew.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fault layer goes in before the services start and comes out after the files are closed,
    // so calls made for the files in between can be counted and refused.
    host_faults::install();
    start_file_services();
    use_stderr_console();
  }
  void TearDown() override {
    // close_all_files changes the state of the file objects themselves, so it has to run here,
    // while a_ and b_ still exist. It also covers tests that stop early at a failed ASSERT and
    // leave a file open.
    close_all_files();
    host_faults::uninstall();
    stop_stderr_console();
  }

  // Opens a file that must open. A failed ASSERT leaves only this helper, not the calling test, so
  // later checks in the test still run and may fail as a consequence.
  void open_ok(file_object& f, const std::string& name) {
    open_file(f, as_text(name));
    ASSERT_EQ(last_message(), "") << name;
    ASSERT_EQ(kind(f), file_state::open);
  }
  void create_ok(file_object& f, const std::string& name) {
    create_file(f, as_text(name));
    ASSERT_EQ(last_message(), "") << name;
    ASSERT_EQ(kind(f), file_state::open);
  }

  // Declared before the file objects, so it is constructed before them and destroyed after them.
  scratch_dir dir_;
  file_object a_;
  file_object b_;
};

// ---- reading ---------------------------------------------------------------

struct read_step {
  char op;  // 'r' read_byte, 'b' read_bytes of 1 byte, 's' seek_file(arg), 'e' seek_to_end
  int arg;
  int value;  // what read_byte yields, or what the 1-byte buffer holds afterwards
  int eof;    // end_of_file() afterwards
};

// One file and a script of steps run on it. The content is a std::string so that zero bytes count,
// as in the case that reads 00 1A 0D 0A FF back unchanged.
struct read_case {
  const char* name;
  std::string content;
  std::vector<read_step> steps;
};

// The end-of-file state belongs to the last read, not to the position. With "abc" the third
// read_byte yields 'c' and end_of_file stays 0; the fourth finds nothing, yields 0 and turns it to
// 1. A zero byte in the file also yields 0, so only end_of_file tells the two apart.
TEST_F(FilesTest, ReadingAndTheEndOfFileState) {
  const read_case cases[] = {
      {"empty file", "", {{'r', 0, 0, 1}, {'r', 0, 0, 1}}},
      {"three bytes: the end shows only after the read that finds nothing",
       "abc",
       {{'r', 0, 'a', 0}, {'r', 0, 'b', 0}, {'r', 0, 'c', 0}, {'r', 0, 0, 1}}},
      {"no byte is translated",
       std::string("\0\x1A\r\n\xFF", 5),
       {{'r', 0, 0, 0},
        {'r', 0, 26, 0},
        {'r', 0, 13, 0},
        {'r', 0, 10, 0},
        {'r', 0, 255, 0},
        {'r', 0, 0, 1}}},
      {"read_bytes at the end keeps the byte read before",
       "xy",
       {{'b', 0, 'x', 0}, {'b', 0, 'y', 0}, {'b', 0, 'y', 1}, {'r', 0, 0, 1}}},
      {"read_byte and read_bytes share the position",
       "abc",
       {{'r', 0, 'a', 0}, {'b', 0, 'b', 0}, {'r', 0, 'c', 0}, {'b', 0, 'b', 1}}},
      {"a seek clears the end-of-file state",
       "ab",
       {{'r', 0, 'a', 0}, {'r', 0, 'b', 0}, {'r', 0, 0, 1}, {'s', 0, 0, 0}, {'r', 0, 'a', 0}}},
      {"seeks inside the buffer",
       "abcdef",
       {{'r', 0, 'a', 0}, {'s', 4, 0, 0}, {'r', 0, 'e', 0}, {'s', 1, 0, 0}, {'r', 0, 'b', 0}}},
      {"a seek beyond the end", "abc", {{'s', 10, 0, 0}, {'r', 0, 0, 1}, {'b', 0, '?', 1}}},
      {"seek to the end", "abc", {{'e', 0, 0, 0}, {'r', 0, 0, 1}}},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases begin with a seek and expect end_of_file to be 0 before anything was read, so each
    // case starts the services anew instead of following on from the case before.
    start_file_services();
    make_file("IN.DAT", c.content);
    open_ok(a_, "IN.DAT");
    // Lives through all steps of a case, because a read_bytes that finds nothing must leave its
    // target alone. After a seek to 10 in a three-byte file it still holds this '?'.
    unsigned char one = '?';
    int index = 0;
    for (const read_step& s : c.steps) {
      SCOPED_TRACE(index++);
      switch (s.op) {
        case 'r':
          EXPECT_EQ(read_byte(a_), s.value);
          break;
        case 'b':
          read_bytes(a_, &one, 1);
          EXPECT_EQ(one, s.value);
          break;
        case 's':
          seek_file(a_, s.arg);
          break;
        case 'e':
          seek_to_end(a_);
          break;
      }
      // Checked after seeks as well as reads: a seek turns the state back to 0, even one that
      // lands beyond the end.
      EXPECT_EQ(end_of_file(), s.eof);
    }
    close_file(a_);
    EXPECT_EQ(read_bytes_of("IN.DAT"), c.content);  // reading and seeking change nothing
  }
}

TEST_F(FilesTest, ChunksOfTheBufferSizeDeliverEveryByte) {
  // Two full buffers and five bytes more, so reading needs two complete fills and a partial one.
  const std::string content = pattern(2 * file_buffer_size + 5);
  make_file("BIG.DAT", content);
  open_ok(a_, "BIG.DAT");
  std::string got;
  for (std::size_t i = 0; i < content.size(); ++i) {
    got += static_cast<char>(read_byte(a_));
    // Must hold after the very last byte too. Only the extra read below, which finds nothing, may
    // set the state.
    ASSERT_EQ(end_of_file(), 0) << i;
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(read_byte(a_), 0);
  EXPECT_EQ(end_of_file(), 1);
}

// Blocks of each size a file object takes: reads fill the buffer a block at
// a time, write-outs go out a block at a time, and every byte arrives.
TEST_F(FilesTest, BlocksOfTheSetSizeCarryEveryByte) {
  for (int block : {file_buffer_size, 4096, file_block_limit}) {
    SCOPED_TRACE(block);
    const std::string content = pattern(2 * block + 5);
    make_file("BIG.DAT", content);
    open_ok(a_, "BIG.DAT");
    // The first pass leaves the size alone and so covers the block size that a newly opened file
    // has by itself.
    if (block != file_buffer_size) set_block_size(a_, block);
    std::string got;
    std::vector<int> pieces;
    // buffered_input shows the bytes waiting in the buffer and take_input moves past them, so each
    // piece is copied before it is given up. A length of 0 means that the input has ended.
    for (text in = buffered_input(a_); in.length > 0; in = buffered_input(a_)) {
      pieces.push_back(in.length);
      got.append(reinterpret_cast<const char*>(in.bytes), static_cast<std::size_t>(in.length));
      take_input(a_, in.length);
    }
    EXPECT_EQ(got, content);
    // For a block of 4096 the content is 8197 bytes and must arrive as 4096, 4096 and 5. The outer
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(pieces, (std::vector<int>{block, block, 5}));
    close_file(a_);

    create_ok(b_, "OUT.DAT");
    if (block != file_buffer_size) set_block_size(b_, block);
    EXPECT_EQ(output_room(b_), block);
    // Hands over more than two blocks in a single call, so the text cannot fit in the buffer at
    // any of the sizes.
    write_text(b_, as_text(content));
    EXPECT_EQ(last_message(), "");
    close_file(b_);
    EXPECT_EQ(read_bytes_of("OUT.DAT"), content);
  }
}

// end_of_file takes no file argument; it answers for the file that was read last. Reading B hides
// that A is at its end, and touching A again brings that answer back.
TEST_F(FilesTest, EndOfFileLooksAtTheLastReadFileOnly) {
  EXPECT_EQ(end_of_file(), 0);  // nothing read yet
  make_file("A.DAT", "");
  make_file("B.DAT", "bb");
  open_ok(a_, "A.DAT");
  open_ok(b_, "B.DAT");
  EXPECT_EQ(read_byte(a_), 0);
  EXPECT_EQ(end_of_file(), 1);
  EXPECT_EQ(read_byte(b_), 'b');
  EXPECT_EQ(end_of_file(), 0);
  unsigned char one = 0;
  read_bytes(a_, &one, 0);  // even a read of nothing makes A the last read file
  EXPECT_EQ(end_of_file(), 1);
  // Writing and seeking another file does not change which one it looks at.
  seek_file(b_, 0);
  EXPECT_EQ(end_of_file(), 1);
}

// The case of the letters tells where a byte came from: lower case is the old content still in the
// buffer, upper case is what the disk holds now.
TEST_F(FilesTest, SeekDiscardsBufferedInput) {
  make_file("IN.DAT", "abcdef");
  open_ok(a_, "IN.DAT");
  EXPECT_EQ(read_byte(a_), 'a');
  write_bytes_to("IN.DAT", "ABCDEF");  // changed behind the file object's back
  EXPECT_EQ(read_byte(a_), 'b');       // still from the buffer
  seek_file(a_, 2);                    // inside the buffer, yet read anew
  EXPECT_EQ(read_byte(a_), 'C');
}

// Describes one read_bytes call after some single-byte reads. Skipping bytes with read_byte fills
// the buffer, which decides how much of the request can be served from it.
struct read_bytes_case {
  const char* name;
  int size;    // of the file
  int skip;    // bytes read with read_byte first
  int count;   // asked of read_bytes
  int copied;  // bytes that arrive
  int eof;
  int next;  // position of the byte the next read_byte yields; -1: none left
};

TEST_F(FilesTest, ReadBytesFromTheBufferByRefillAndDirectly) {
  const read_bytes_case cases[] = {
      {"from the buffer", 300, 10, 100, 100, 0, 110},
      {"rest of the buffer and one refill", 1200, 1000, 100, 100, 0, 1100},
      {"the refill delivers less than asked", 1030, 1000, 100, 30, 0, -1},
      {"128 bytes still go through the buffer", 1100, 1000, 128, 100, 0, -1},
      {"above 128 bytes the rest comes directly", 3000, 1, 1500, 1500, 0, 1501},
      {"129 bytes straddling the buffer end", 2000, 1000, 129, 129, 0, 1129},
      {"a direct read that hits the end", 1100, 1, 1500, 1099, 0, -1},
      {"nothing left at all", 50, 50, 200, 0, 1, -1},
  };
  for (const read_bytes_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = pattern(c.size);
    make_file("IN.DAT", content);
    open_ok(a_, "IN.DAT");
    for (int i = 0; i < c.skip; ++i)
      ASSERT_EQ(read_byte(a_), static_cast<unsigned char>(content[static_cast<std::size_t>(i)]));
    std::string buffer(static_cast<std::size_t>(c.count), '\x5A');
    read_bytes(a_, reinterpret_cast<unsigned char*>(buffer.data()), c.count);
    std::string expected =
        content.substr(static_cast<std::size_t>(c.skip), static_cast<std::size_t>(c.copied)) +
        std::string(static_cast<std::size_t>(c.count - c.copied), '\x5A');
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(end_of_file(), c.eof);
    if (c.next >= 0) {
      EXPECT_EQ(read_byte(a_),
                static_cast<unsigned char>(content[static_cast<std::size_t>(c.next)]));
    } else {
      EXPECT_EQ(read_byte(a_), 0);
      EXPECT_EQ(end_of_file(), 1);
    }
    close_file(a_);
  }
}

TEST_F(FilesTest, ReadErrorEndsTheInputWithoutAMessage) {
  make_file("IN.DAT", "abc");
  open_ok(a_, "IN.DAT");
  // The number counts matching calls from here on, so 1 refuses the next read. To the caller the
  // refused read looks like the end of the file, although three bytes are there, and file_error
  // stays 0.
  host_faults::fail_call(host_faults::call::read, 1, EIO);
  EXPECT_EQ(read_byte(a_), 0);
  EXPECT_EQ(end_of_file(), 1);
  EXPECT_EQ(file_error(), 0);
}

// ---- writing ---------------------------------------------------------------

struct write_op {
  char op;  // 'c' write_char(arg), 't' write_text(bytes), 'n' write_new_line,
            // 's' seek_file(arg), 'e' seek_to_end, 'w' rewind_file, 'r' read_byte,
            // 'x' end_file_here (arg: the file size it leaves)
  std::int32_t arg;
  // Used by 't' alone. A std::string, so the text may contain zero bytes.
  std::string bytes;
};

// A script of operations on one file, judged by the bytes on disk after the close.
struct write_case {
  const char* name;
  const char* before;  // the file before, or nullptr: made with create_file
  std::vector<write_op> ops;
  std::string after;  // the file after close_file
};

// A character code up to 0xFF goes out as one byte and a larger one as two, high byte first.
// 0x12341 is cut to 0x2341 and gives 23 41, 0xFF gives FF, and 0x100 gives 01 00. Seeking must not
// lose pending output: "abc", a seek to 1 and "Z" leave "aZc".
TEST_F(FilesTest, WritingAndSeeking) {
  // Longer than the 128 bytes that write_text still collects, so it takes the direct way and must
  // not overtake the "xy" waiting in the buffer.
  const std::string long_text(200, 'L');
  const write_case cases[] = {
      {"one byte", nullptr, {{'c', 0x41, ""}}, "A"},
      {"a double-byte character, high byte first", nullptr, {{'c', 0x8140, ""}}, "\x81\x40"},
      {"only the low 16 bits of a code count",
       nullptr,
       {{'c', 0x12341, ""}, {'c', 0xFF, ""}, {'c', 0x100, ""}},
       std::string("\x23\x41\xFF\x01\x00", 5)},
      {"a new line is CR LF", nullptr, {{'n', 0, ""}}, "\r\n"},
      {"a text goes out unchanged",
       nullptr,
       {{'t', 0, std::string("a\0\x1A\r\n", 5)}},
       std::string("a\0\x1A\r\n", 5)},
      {"an empty text writes nothing", nullptr, {{'t', 0, ""}}, ""},
      {"a long text stays in order",
       nullptr,
       {{'t', 0, "xy"}, {'t', 0, long_text}, {'t', 0, "z"}},
       "xy" + long_text + "z"},
      {"a seek writes out first", nullptr, {{'t', 0, "abc"}, {'s', 1, ""}, {'t', 0, "Z"}}, "aZc"},
      {"rewind", nullptr, {{'t', 0, "abcdef"}, {'w', 0, ""}, {'t', 0, "XY"}}, "XYcdef"},
      {"a seek beyond the end",
       nullptr,
       {{'t', 0, "ab"}, {'s', 4, ""}, {'t', 0, "c"}},
       std::string("ab\0\0c", 5)},
      {"seek to the end appends", "hello", {{'e', 0, ""}, {'t', 0, "!"}}, "hello!"},
      {"open keeps what is not overwritten", "old content", {{'t', 0, "NEW"}}, "NEW content"},
      {"ending the file after writing",
       "abcdef",
       {{'s', 2, ""}, {'t', 0, "Z"}, {'x', 3, ""}},
       "abZ"},
      {"ending the file after reading ahead",
       "abcdef",
       {{'r', 0, ""}, {'r', 0, ""}, {'x', 2, ""}},
       "ab"},
      {"ending the file at the start", "abcdef", {{'x', 0, ""}}, ""},
      {"writing after the end was set",
       "abcdef",
       {{'s', 3, ""}, {'x', 3, ""}, {'t', 0, "D"}},
       "abcD"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      make_file("OUT.DAT", c.before);
      open_ok(a_, "OUT.DAT");
    } else {
      // Old content is put there first so that the size check after create_ok proves that creating
      // empties an existing file.
      make_file("OUT.DAT", "something old");
      create_ok(a_, "OUT.DAT");
      EXPECT_EQ(host_file_size("OUT.DAT"), 0);  // emptied at once
    }
    for (const write_op& op : c.ops) {
      switch (op.op) {
        case 'c':
          write_char(a_, op.arg);
          break;
        case 't':
          write_text(a_, as_text(op.bytes));
          break;
        case 'n':
          write_new_line(a_);
          break;
        case 's':
          seek_file(a_, op.arg);
          break;
        case 'e':
          seek_to_end(a_);
          break;
        case 'w':
          rewind_file(a_);
          break;
        case 'x':
          // The cut is at the position the caller sees, not where buffering has left the host
          // file. After two read_byte calls on "abcdef" the file must end at 2 although more was
          // read ahead. Pending output goes out first: a seek to 2 and "Z" give a size of 3.
          end_file_here(a_);
          // The file is short at once, as file_size sees it.
          EXPECT_EQ(file_size(as_text("OUT.DAT")), op.arg);
          break;
        case 'r':
          // The value does not matter here; the read is there to move the position and fill the
          // buffer before the file is ended.
          read_byte(a_);
          break;
      }
      EXPECT_EQ(last_message(), "");
    }
    // Brings the output still in the buffer to the disk, so the content can be compared only after
    // this.
    close_file(a_);
    EXPECT_EQ(last_message(), "");
    EXPECT_EQ(read_bytes_of("OUT.DAT"), c.after);
  }
}

TEST_F(FilesTest, OutputGoesOutInBlocksOfTheBufferSize) {
  create_ok(a_, "OUT.DAT");
  // Fills the buffer to the last byte. A full buffer alone causes no write-out; that waits for the
  // next byte, which no longer fits.
  for (int i = 0; i < file_buffer_size; ++i) write_char(a_, 'a');
  EXPECT_EQ(host_file_size("OUT.DAT"), 0);
  write_char(a_, 'b');  // one byte more than the buffer writes out the buffer
  EXPECT_EQ(host_file_size("OUT.DAT"), file_buffer_size);
  close_file(a_);
  EXPECT_EQ(read_bytes_of("OUT.DAT"), std::string(file_buffer_size, 'a') + "b");

  // A double-byte character straddles a write-out.
  create_ok(a_, "OUT.DAT");
  for (int i = 0; i < file_buffer_size - 1; ++i) write_char(a_, 'x');
  // The high byte 0x81 takes the last free place, and 0x40 then forces the write-out. The disk
  // therefore holds half a character until the close adds the other half.
  write_char(a_, 0x8140);
  EXPECT_EQ(read_bytes_of("OUT.DAT"), std::string(file_buffer_size - 1, 'x') + "\x81");
  close_file(a_);
  EXPECT_EQ(read_bytes_of("OUT.DAT"), std::string(file_buffer_size - 1, 'x') + "\x81\x40");

  // A text of 128 bytes is collected; a longer one goes out at once, after
  // what was pending.
  create_ok(a_, "OUT.DAT");
  write_text(a_, as_text(std::string(128, 's')));
  EXPECT_EQ(host_file_size("OUT.DAT"), 0);
  write_text(a_, as_text(std::string(129, 'L')));
  // Compared before the close: the long text has pushed out the 128 collected bytes and followed
  // them directly.
  EXPECT_EQ(read_bytes_of("OUT.DAT"), std::string(128, 's') + std::string(129, 'L'));
  close_file(a_);
}

// Reading and seeking leave an earlier message standing, while writing, ending, opening, closing
// and file_size replace it with their own result. A caller must therefore look at the message of a
// write before the next such call.
TEST_F(FilesTest, WritesAndReadsTreatTheLastErrorMessageDifferently) {
  make_file("IO.DAT", "abc");
  open_ok(a_, "IO.DAT");
  const std::vector<std::pair<const char*, std::function<void()>>> leave = {
      {"read_byte", [&] { read_byte(a_); }},
      {"read_bytes",
       [&] {
         unsigned char b;
         read_bytes(a_, &b, 1);
       }},
      {"seek_file", [&] { seek_file(a_, 1); }},
      {"rewind_file", [&] { rewind_file(a_); }},
      {"seek_to_end", [&] { seek_to_end(a_); }},
      {"end_of_file", [&] { end_of_file(); }},
  };
  for (const auto& [name, action] : leave) {
    SCOPED_TRACE(name);
    // Plants a message that the action has no reason to set itself, so that both keeping it and
    // clearing it can be seen.
    set_last_error_message(msg::file_not_found);
    action();
    EXPECT_EQ(last_message(), str(msg::file_not_found));
  }
  // The order matters, because the actions share the file objects: the writes need a_ open,
  // close_file must come before reopen_file, and open_file leaves b_ open for the last entry.
  const std::vector<std::pair<const char*, std::function<void()>>> clear = {
      {"write_char", [&] { write_char(a_, 'x'); }},
      {"write_text, empty", [&] { write_text(a_, {}); }},
      {"write_new_line", [&] { write_new_line(a_); }},
      {"end_file_here", [&] { end_file_here(a_); }},
      {"close_file", [&] { close_file(a_); }},
      {"reopen_file", [&] { reopen_file(a_); }},
      {"file_size", [&] { file_size(as_text("IO.DAT")); }},
      {"open_file", [&] { open_file(b_, as_text("IO.DAT")); }},
      {"create_file",
       [&] {
         // create_file on an open object is a fatal stop, so b_ is closed first.
         close_file(b_);
         create_file(b_, as_text("NEW.DAT"));
       }},
  };
  for (const auto& [name, action] : clear) {
    SCOPED_TRACE(name);
    set_last_error_message(msg::file_not_found);
    action();
    EXPECT_EQ(file_error(), 0);
  }
}

// ---- opening and its messages ----------------------------------------------

struct open_case {
  const char* name;
  // Chooses between create_file and open_file, which report a refusal by the host with different
  // messages.
  bool create;
  text message;  // empty: opened
};

// A bad name is told apart from a missing directory, a missing file and a refusal by the host.
// "data.csv" opens DATA.CSV, so letter case does not matter when a file is looked up. TOOLONGNAME
// has eleven characters where a DOS name allows eight, and CSVX has four where it allows three.
TEST_F(FilesTest, MessagesOfRefusedOpensAndCreations) {
  make_file("DATA.CSV", "data");
  // Readable but not writable. That open_file is refused as well shows that it asks for more than
  // read access.
  make_file("RO.CSV", "keep", 0444);
  make_directory("SUB");
  const open_case cases[] = {
      {"data.csv", false, {}},
      {"NONE.CSV", false, msg::file_not_found},
      {"NODIR\\A.CSV", false, msg::path_not_found},
      {"A:\\DATA.CSV", false, msg::path_not_found},
      {"RO.CSV", false, msg::open_failed},
      {"SUB", false, msg::open_failed},
      {"BAD NAME", false, msg::bad_name},
      {"", false, msg::bad_name},
      {"DATA.CSV\\", false, msg::bad_name},
      {"new.csv", true, {}},
      {"NODIR\\A.CSV", true, msg::path_not_found},
      {"RO.CSV", true, msg::create_failed},
      {"SUB", true, msg::create_failed},
      {"TOOLONGNAME.CSV", true, msg::bad_name},
      {"A.CSVX", true, msg::bad_name},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = open_file_count();
    if (c.create) {
      create_file(a_, as_text(c.name));
    } else {
      open_file(a_, as_text(c.name));
    }
    EXPECT_EQ(last_message(), str(c.message));
    if (c.message.length == 0) {
      EXPECT_EQ(kind(a_), file_state::open);
      EXPECT_EQ(open_file_count(), before + 1);
      // The object is used again by the next case, and opening it while it is open would end the
      // program.
      close_file(a_);
    } else {
      // A refused open also drops what the object was before: closed after an earlier case and
      // reopenable, it ends up unopened.
      EXPECT_EQ(kind(a_), file_state::unopened);
      EXPECT_EQ(open_file_count(), before);
    }
  }
  // The refused create_file must not have emptied the file.
  EXPECT_EQ(read_bytes_of("RO.CSV"), "keep");
  EXPECT_EQ(host_file_size("NEW.CSV"), -1);  // made as "new.csv"
  EXPECT_EQ(host_file_size("new.csv"), 0);
}

// The name is stored even when the open is refused for it. Of the 70 bytes given, the first 63 are
// kept and the rest is cut off without a further message.
TEST_F(FilesTest, StoredNameIsTheFirst63Bytes) {
  const std::string name = std::string(70, 'N');
  open_file(a_, as_text(name));
  EXPECT_EQ(last_message(), str(msg::bad_name));
  ASSERT_EQ(a_.name_length, stored_name_capacity);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a_.name), 63), name.substr(0, 63));
}

TEST_F(FilesTest, NoHandleLeft) {
  make_file("DATA.CSV", "data");
  std::vector<int> raw;
  // Takes DOS handles directly, without file objects, until none is left. Both calls below then
  // fail for want of a handle, each with its own message.
  for (;;) {
    int h = 0;
    if (dos_open(reinterpret_cast<const unsigned char*>("DATA.CSV"), 8, &h) != 0) break;
    raw.push_back(h);
  }
  open_file(a_, as_text("DATA.CSV"));
  EXPECT_EQ(last_message(), str(msg::too_many_open));
  create_file(a_, as_text("NEW.CSV"));
  EXPECT_EQ(last_message(), str(msg::too_many_on_disk));
  // Gives the handles back. The open that follows shows that the two refusals left a_ usable.
  for (int h : raw) dos_close(h);
  open_ok(a_, "DATA.CSV");
}

// ---- closing and reopening -------------------------------------------------

TEST_F(FilesTest, CloseTwiceIsReportedAndTheProgramGoesOn) {
  create_ok(a_, "OUT.DAT");
  EXPECT_EQ(open_file_count(), 1);
  close_file(a_);
  EXPECT_EQ(file_error(), 0);
  EXPECT_EQ(kind(a_), file_state::reopenable);
  close_file(a_);
  EXPECT_EQ(last_message(), str(msg::close_unopened));
  // The second close reports its message but must not count down again.
  EXPECT_EQ(open_file_count(), 0);
  close_file(b_);  // never opened
  EXPECT_EQ(last_message(), str(msg::close_unopened));
}

// After "hello", two reads and a close, the position was 2. Writing 'J' after the reopen gives
// "Jello", so the position starts again at 0 and the content is kept, unlike with create_file.
TEST_F(FilesTest, ReopenKeepsTheContentAndStartsAtZero) {
  create_ok(a_, "OUT.DAT");
  write_text(a_, as_text("hello"));
  close_file(a_);
  reopen_file(a_);
  EXPECT_EQ(last_message(), "");
  EXPECT_EQ(kind(a_), file_state::open);
  EXPECT_EQ(a_.buffer_size, file_buffer_size);
  EXPECT_EQ(read_byte(a_), 'h');
  EXPECT_EQ(read_byte(a_), 'e');
  close_file(a_);
  reopen_file(a_);
  write_char(a_, 'J');
  close_file(a_);
  EXPECT_EQ(read_bytes_of("OUT.DAT"), "Jello");

  // A closed object may be opened under another name.
  make_file("OTHER.DAT", "o");
  open_ok(a_, "OTHER.DAT");
  EXPECT_EQ(read_byte(a_), 'o');
}

TEST_F(FilesTest, ReopenRefusedLeavesTheObjectUnopened) {
  create_ok(a_, "GONE.DAT");
  close_file(a_);
  // Removes the file behind the closed object's back, so that the reopen finds nothing under the
  // stored name.
  ASSERT_EQ(::unlink("GONE.DAT"), 0);
  reopen_file(a_);
  EXPECT_EQ(last_message(), str(msg::file_not_found));
  EXPECT_EQ(kind(a_), file_state::unopened);
  EXPECT_EQ(open_file_count(), 0);
  // Once a reopen is refused the object is unopened, and trying again is a fatal stop instead of a
  // message. EXPECT_EXIT runs the call in a child process, so the test itself goes on.
  EXPECT_EXIT(reopen_file(a_), ::testing::ExitedWithCode(1), utf8(msg::cannot_reopen));
}

TEST_F(FilesTest, CloseAllFilesWritesOutAndClosesEverything) {
  create_ok(a_, "A.DAT");
  create_ok(b_, "B.DAT");
  write_text(a_, as_text("pending"));
  EXPECT_EQ(open_file_count(), 2);
  set_last_error_message(msg::file_not_found);
  close_all_files();
  EXPECT_EQ(last_message(), str(msg::file_not_found));  // sets no message
  EXPECT_EQ(open_file_count(), 0);
  EXPECT_EQ(kind(a_), file_state::reopenable);
  EXPECT_EQ(kind(b_), file_state::reopenable);
  EXPECT_EQ(read_bytes_of("A.DAT"), "pending");
  // The object knows that it was closed, so a later close_file of the same object is reported like
  // any second close.
  close_file(a_);
  EXPECT_EQ(last_message(), str(msg::close_unopened));
  reopen_file(b_);
  EXPECT_EQ(file_error(), 0);
}

TEST_F(FilesTest, CloseRefusedByTheHost) {
  create_ok(a_, "A.DAT");
  write_text(a_, as_text("abc"));
  // Refuses only the close. The output was written out before it, so the content is complete, and
  // the object counts as closed despite the message.
  host_faults::fail_call(host_faults::call::close, 1, EIO);
  close_file(a_);
  EXPECT_EQ(last_message(), str(msg::close_failed));
  EXPECT_EQ(kind(a_), file_state::reopenable);
  EXPECT_EQ(open_file_count(), 0);
  EXPECT_EQ(read_bytes_of("A.DAT"), "abc");
}

// ---- write errors ----------------------------------------------------------

struct write_error_case {
  const char* name;
  // Performs the operations that lead up to the failure and the failing one. The first case closes
  // the file itself, the others leave it open.
  std::function<void(file_object&)> act;  // the fault is planned inside
  text message;
  std::uint8_t flag;
  std::string file;  // after close_file
};

// A refused write sets write_error and a short one disk_full. The flag then stays with the object:
// later output is dropped and the same message repeated until the file is opened again.
TEST_F(FilesTest, WriteErrorsAreRecordedAndRepeated) {
  using host_faults::call;
  const std::string block(file_buffer_size, 'a');
  const write_error_case cases[] = {
      {"refused write-out at the close",
       [](file_object& f) {
         write_text(f, as_text("abc"));
         host_faults::fail_call(call::write, 1, EIO);
         close_file(f);
       },
       msg::write_failed, file_state::write_error, ""},
      {"refused write-out when the buffer is full",
       [&](file_object& f) {
         write_text(f, as_text(block.substr(0, 100)));
         for (int i = 100; i < file_buffer_size; ++i) write_char(f, 'a');
         // Planned only when the buffer is exactly full, so the refused write is the one that the
         // 'b' below brings about.
         host_faults::fail_call(call::write, 1, EIO);
         write_char(f, 'b');
       },
       msg::write_failed, file_state::write_error, ""},
      {"short write-out when the buffer is full",
       [](file_object& f) {
         // Room for 1000 bytes only. The write-out of the full buffer is cut short there, which
         // counts as a full disk, and the 1000 bytes stay in the file.
         host_faults::limit_disk(1000);
         for (int i = 0; i <= file_buffer_size; ++i) write_char(f, 'a');
       },
       msg::disk_full, file_state::disk_full, std::string(1000, 'a')},
      {"refused direct write of a long text",
       [](file_object& f) {
         write_text(f, as_text("ab"));
         // The first write carries the pending "ab" and succeeds, the second carries the long text
         // and is refused. The file keeps "ab".
         host_faults::fail_call(call::write, 2, EIO);
         write_text(f, as_text(std::string(300, 'L')));
       },
       msg::write_failed, file_state::write_error, "ab"},
      {"a refused write-out of pending output drops the long text after it",
       [](file_object& f) {
         write_text(f, as_text("ab"));
         host_faults::fail_call(call::write, 1, EIO);
         write_text(f, as_text(std::string(300, 'L')));
       },
       msg::write_failed, file_state::write_error, ""},
      {"refused write-out at a seek",
       [](file_object& f) {
         write_text(f, as_text("abc"));
         host_faults::fail_call(call::write, 1, EIO);
         seek_file(f, 0);
       },
       msg::write_failed, file_state::write_error, ""},
      {"refused end of the file",
       [](file_object& f) {
         write_text(f, as_text("abc"));
         host_faults::fail_call(call::ftruncate, 1, EIO);
         end_file_here(f);
       },
       msg::write_failed, file_state::write_error, "abc"},
  };
  for (const write_error_case& c : cases) {
    SCOPED_TRACE(c.name);
    create_ok(a_, "OUT.DAT");
    c.act(a_);
    EXPECT_EQ(last_message(), str(c.message));
    EXPECT_TRUE(a_.state & c.flag);
    // Lifts the limit before the checks below, so that dropped output is due to the flag and not
    // to a disk that is still full.
    host_faults::limit_disk(-1);

    // Whatever follows is dropped without a DOS call, with the same message.
    if (kind(a_) == file_state::open) {
      const int writes = host_faults::calls(call::write);
      write_char(a_, 'z');
      EXPECT_EQ(last_message(), str(c.message));
      // Long enough to go out directly, so the direct way has to respect the flag as well.
      write_text(a_, as_text(std::string(500, 'z')));
      EXPECT_EQ(last_message(), str(c.message));
      write_new_line(a_);
      end_file_here(a_);
      EXPECT_EQ(last_message(), str(c.message));
      close_file(a_);
      EXPECT_EQ(last_message(), str(c.message));
      EXPECT_EQ(host_faults::calls(call::write), writes);
    }
    EXPECT_EQ(read_bytes_of("OUT.DAT"), c.file);
    // The flag survives the close and goes with the next open.
    EXPECT_TRUE(a_.state & c.flag);
    reopen_file(a_);
    EXPECT_EQ(file_error(), 0);
    // Compares the whole state byte, not just the kind: reopening must have removed the error
    // flag.
    EXPECT_EQ(a_.state, file_state::open);
    write_char(a_, 'k');
    close_file(a_);
    EXPECT_EQ(file_error(), 0);
  }
}

// ---- fatal stops -----------------------------------------------------------

struct fatal_case {
  const char* name;
  std::function<void(file_object&)> act;
  text message;
};

// Calls on an object in the wrong state do not return with a message; they end the program with
// exit code 1. Each call runs in a child process, so a_ stays unopened here and can serve every
// case.
TEST_F(FilesTest, MisuseEndsTheProgramWithItsMessage) {
  make_file("IN.DAT", "abc");
  // Captures the fixture for its helper. When a case calls it, the open happens in the child
  // process.
  auto opened = [this](file_object& f) { open_ok(f, "IN.DAT"); };
  const fatal_case cases[] = {
      {"read_byte", [](file_object& f) { read_byte(f); }, msg::access_unopened},
      {"read_bytes",
       [](file_object& f) {
         unsigned char b;
         read_bytes(f, &b, 1);
       },
       msg::access_unopened},
      {"write_char", [](file_object& f) { write_char(f, 'a'); }, msg::access_unopened},
      {"write_text", [](file_object& f) { write_text(f, as_text("a")); }, msg::access_unopened},
      {"write_new_line", [](file_object& f) { write_new_line(f); }, msg::access_unopened},
      {"seek_file", [](file_object& f) { seek_file(f, 0); }, msg::access_unopened},
      {"rewind_file", [](file_object& f) { rewind_file(f); }, msg::access_unopened},
      {"seek_to_end", [](file_object& f) { seek_to_end(f); }, msg::access_unopened},
      {"end_file_here", [](file_object& f) { end_file_here(f); }, msg::access_unopened},
      {"read after a close",
       [&](file_object& f) {
         opened(f);
         close_file(f);
         read_byte(f);
       },
       msg::access_unopened},
      {"open_file twice",
       [&](file_object& f) {
         opened(f);
         open_file(f, as_text("IN.DAT"));
       },
       msg::open_twice},
      {"create_file on an open object",
       [&](file_object& f) {
         opened(f);
         create_file(f, as_text("NEW.DAT"));
       },
       msg::open_twice},
      {"reopen_file of an unopened object", [](file_object& f) { reopen_file(f); },
       msg::cannot_reopen},
      {"reopen_file of an open object",
       [&](file_object& f) {
         opened(f);
         reopen_file(f);
       },
       msg::cannot_reopen},
      {"a seek DOS refuses",
       [&](file_object& f) {
         opened(f);
         // A negative offset is a fatal stop, whereas an offset beyond the end is allowed.
         seek_file(f, -1);
       },
       msg::seek_failed},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.name);
    // No file is open: the message, its line end, and nothing else.
    EXPECT_EXIT(c.act(a_), ::testing::ExitedWithCode(1),
                joined({"^", utf8(c.message), "\n(", utf8(msg::closing_open_files), "\n)?$"}));
  }
  // The child processes work on the same disk, so a file created by one of them would be seen
  // here.
  EXPECT_EQ(host_file_size("NEW.DAT"), -1);  // never created
}

// b_ has nothing to do with the misuse of a_, yet its pending output must reach the disk. The
// child writes it on its way out, and the test reads it back from the shared directory.
TEST_F(FilesTest, FatalStopClosesTheOpenFilesWithTheirOutput) {
  create_ok(b_, "CSV.DAT");
  write_text(b_, as_text("converted so far"));
  EXPECT_EXIT(
      read_byte(a_), ::testing::ExitedWithCode(1),
      joined({"^", utf8(msg::access_unopened), "\n", utf8(msg::closing_open_files), "\n$"}));
  EXPECT_EQ(read_bytes_of("CSV.DAT"), "converted so far");
}

TEST_F(FilesTest, FatalStopShowsTheLastErrorMessage) {
  create_ok(b_, "OUT.DAT");
  write_text(b_, as_text("x"));
  open_file(a_, as_text("NONE.DAT"));
  ASSERT_EQ(last_message(), str(msg::file_not_found));
  // The pending "x" is refused while the files are being closed. The expected output has no room
  // for a second message, so this failure must not replace or follow the one that caused the stop.
  host_faults::fail_call(host_faults::call::write, 1, EIO);  // the write-out on the way out
  EXPECT_EXIT(fatal_stop(last_error_message()), ::testing::ExitedWithCode(1),
              joined({"^", utf8(msg::file_not_found), "\n", utf8(msg::closing_open_files), "\n$"}));
}

// The notice about closing files appears only when a file is open, and pending output is written
// out at a normal end too. Every call ends a child process and leaves the objects here as they
// were.
TEST_F(FilesTest, EndOfProcessStep) {
  // Nothing open: no notice, the exit code as it is.
  set_exit_code(0);
  EXPECT_EXIT(end_process(), ::testing::ExitedWithCode(0), "^$");
  create_ok(a_, "OUT.DAT");
  write_text(a_, as_text("tail"));
  EXPECT_EXIT(end_process(), ::testing::ExitedWithCode(0),
              joined({"^", utf8(msg::closing_open_files), "\n$"}));
  EXPECT_EQ(read_bytes_of("OUT.DAT"), "tail");
  // Only the child has closed its copy of a_. The object is still open here and has to be closed
  // before the last check, which expects no notice.
  close_file(a_);
  EXPECT_EXIT(end_process(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
