// The header scan: where it finds the block tag, the length field and the
// end of the block preamble, and which worksheets it turns down.
#include "worksheet/header_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "services/files.h"
#include "services/program_files.h"
#include "support/scratch_dir.h"
#include "support/screen_capture.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;

namespace {

struct scan_case {
  const char* name;
  std::string file;
  std::int32_t length_field_position;
  std::int32_t data_block_length;
  std::int32_t scan_position;
  std::uint16_t block_offset;
  bool valid;
  int next_byte;  // the byte the worksheet file object stands at, or at_end
};

constexpr int at_end = -2;  // the next read finds no byte

wb::worksheet sheet_with(std::string head, std::string preamble, std::string records = "") {
  wb::worksheet w;
  w.head = std::move(head);
  w.preamble = std::move(preamble);
  w.records = std::move(records);
  return w;
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<scan_case> scan_cases() {
  const std::string record = wb::string_record("A1", "abc");
  std::vector<scan_case> cases;
  {
    wb::worksheet w = sheet_with(spaces(214), wb::preamble("\x01", " 0 "), record);
    cases.push_back({"tag at 214", wb::bytes(w), 216,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 218,
                     static_cast<std::uint16_t>(w.preamble.size()), true, 'A'});
  }
  {
    // 00 at 213 and 58 at 214 lie partly before the search start; the tag
    // found is the one after them.
    std::string head = spaces(213) + std::string("\0X", 2) + spaces(3);
    wb::worksheet w = sheet_with(head, wb::preamble(), record);
    cases.push_back({"tag at 213 is no tag", wb::bytes(w), 220,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 222,
                     static_cast<std::uint16_t>(w.preamble.size()), true, 'A'});
  }
  {
    // 00 00 58: the second 00 and the 58 are the tag.
    std::string head = spaces(214) + std::string("\0", 1);
    wb::worksheet w = sheet_with(head, wb::preamble(), record);
    cases.push_back({"00 00 58", wb::bytes(w), 217,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 219,
                     static_cast<std::uint16_t>(w.preamble.size()), true, 'A'});
  }
  {
    wb::worksheet w = sheet_with(spaces(214), wb::preamble(), record);
    w.length_bytes = std::string("\x34\x12", 2);
    cases.push_back({"length bytes 34 12", wb::bytes(w), 216, 0x1234, 218,
                     static_cast<std::uint16_t>(w.preamble.size()), true, 'A'});
  }
  {
    wb::worksheet w = sheet_with(spaces(214), wb::preamble(), record);
    w.length_bytes = std::string("\xFF\xFF", 2);
    cases.push_back({"length bytes FF FF", wb::bytes(w), 216, 65535, 218,
                     static_cast<std::uint16_t>(w.preamble.size()), true, 'A'});
  }
  {
    // 40 31 00 38 is no mark; the mark after it starts the search for the end.
    std::string preamble = std::string(
                               "@1\0"
                               "8 \x95\xAA\n",
                               8) +
                           wb::preamble("", "");
    wb::worksheet w = sheet_with(spaces(214), preamble, record);
    cases.push_back({"interrupted mark", wb::bytes(w), 216,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 218,
                     static_cast<std::uint16_t>(preamble.size()), true, 'A'});
  }
  {
    std::string preamble = wb::preamble_end() + "xx" + wb::preamble("", "yy");
    wb::worksheet w = sheet_with(spaces(214), preamble, record);
    cases.push_back({"end before the mark", wb::bytes(w), 216,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 218,
                     static_cast<std::uint16_t>(preamble.size()), true, 'A'});
  }
  {
    wb::worksheet w = sheet_with(spaces(214), wb::preamble("", ""), record);
    cases.push_back({"preamble right at the start", wb::bytes(w), 216,
                     static_cast<std::int32_t>(wb::data_block(w).size()), 218, 6, true, 'A'});
  }
  {
    // A preamble that fills the data block exactly is a worksheet without cells.
    wb::worksheet w = sheet_with(spaces(214), wb::preamble(), "");
    cases.push_back({"preamble is the whole block", wb::bytes(w), 216,
                     static_cast<std::int32_t>(w.preamble.size()), 218,
                     static_cast<std::uint16_t>(w.preamble.size()), true, at_end});
  }
  // Failures. The variables the scan leaves alone stay 0.
  cases.push_back({"file of 214 bytes", spaces(214), 0, 0, 215, 1, false, at_end});
  cases.push_back({"file of 100 bytes", spaces(100), 0, 0, 215, 1, false, at_end});
  {
    std::string file = spaces(213) + std::string("\0X", 2) + spaces(10);
    cases.push_back({"only a tag at 213", file, 0, 0, 214 + 12, 1, false, at_end});
  }
  {
    wb::worksheet w = sheet_with(spaces(214), "no mark here", "");
    cases.push_back({"no preamble mark", wb::bytes(w), 216, 12, 218, 13, false, at_end});
  }
  {
    wb::worksheet w = sheet_with(spaces(214),
                                 std::string("@1\0"
                                             "8"
                                             "\x95\xAA\n",
                                             7),
                                 "");
    cases.push_back({"only an interrupted mark", wb::bytes(w), 216, 7, 218, 8, false, at_end});
  }
  {
    wb::worksheet w = sheet_with(spaces(214), "@18 no end", "");
    cases.push_back({"no preamble end", wb::bytes(w), 216, 10, 218, 11, false, at_end});
  }
  {
    // The end lies in the tail, two bytes past the data block.
    wb::worksheet w = sheet_with(spaces(214), wb::preamble("", "ab"), "");
    w.length = 6;
    cases.push_back({"preamble end beyond the block", wb::bytes(w), 216, 6, 218, 8, false, at_end});
  }
  {
    // Length field cut off after its low byte.
    std::string file = spaces(214) + std::string("\0X\x10", 3);
    cases.push_back({"length field cut off", file, 216, 0x10, 218, 1, false, at_end});
  }
  return cases;
}

class HeaderScan : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_screen_to(dir_.file("screen"));
    start_file_services();
    start_worksheet_state();
  }
  void TearDown() override {
    close_all_files();
    stop_screen_capture();
  }

  void scan(const std::string& file) {
    write_bytes_to("SHEET.DAT", file);
    open_file(worksheet_file, as_text("SHEET.DAT"));
    ASSERT_FALSE(file_error());
    find_length_field();
    skip_preamble();
  }

  scratch_dir dir_;  // the current folder while the test runs
};

TEST_F(HeaderScan, FindsTheDataBlockAndItsFirstRecord) {
  for (const scan_case& c : scan_cases()) {
    SCOPED_TRACE(c.name);
    scan(c.file);
    EXPECT_EQ(worksheet.scan.length_field_position, c.length_field_position);
    EXPECT_EQ(worksheet.scan.data_block_length, c.data_block_length);
    EXPECT_EQ(worksheet.scan.scan_position, c.scan_position);
    EXPECT_EQ(worksheet.scan.block_offset, c.block_offset);
    EXPECT_EQ(worksheet_format_valid(), c.valid);
    if (c.next_byte >= 0) {
      EXPECT_EQ(read_byte(worksheet_file), c.next_byte);
      EXPECT_EQ(end_of_file(), 0);
    } else if (c.next_byte == at_end) {
      read_byte(worksheet_file);
      EXPECT_EQ(end_of_file(), 1);
    }
    close_file(worksheet_file);
    start_worksheet_state();
  }
}

// The guard against writing over a worksheet tells a worksheet as the whole
// scan does.
TEST_F(HeaderScan, TheQuickCheckAgreesWithTheWholeScan) {
  for (const scan_case& c : scan_cases()) {
    SCOPED_TRACE(c.name);
    write_bytes_to("SHEET.DAT", c.file);
    open_file(worksheet_file, as_text("SHEET.DAT"));
    ASSERT_FALSE(file_error());
    EXPECT_EQ(worksheet_header_valid(), c.valid);
    close_file(worksheet_file);
  }
}

// It looks for the first tag anywhere in the file, and reads nothing past
// the data block: the byte the file object stands at afterwards shows where
// it stopped.
TEST_F(HeaderScan, TheQuickCheckFindsTheTagAnywhereAndStopsAtTheBlockEnd) {
  const std::string tail = "Z" + std::string(1 << 20, ' ');
  struct reach_case {
    const char* name;
    std::string file;
    bool worksheet;
    int next_byte;  // or at_end
  };
  auto tag_ending_at = [](int offset) {
    // 00 58 with the 58 at `offset`, then a block preamble of 6 bytes.
    return spaces(offset - 1) + std::string("\0X\x06\0", 4) + wb::preamble("", "");
  };
  // Bytes with many 00s but no tag before the one at the end (a 00 last in a
  // buffer, a 58 first in the next one, a 00 00 58).
  std::string zeros;
  for (int i = 0; i < 70000; ++i) zeros += (i % 3 == 0) ? '\0' : 'a';
  const reach_case cases[] = {
      {"tag ending at 8192", tag_ending_at(8192), true, at_end},
      {"tag ending at 20000", tag_ending_at(20000), true, at_end},
      {"tag near the end of 1 MiB", tag_ending_at(1 << 20) + "Z", true, 'Z'},
      {"tag after many 00 bytes",
       spaces(214) + zeros + std::string("\0\0X\x06\0", 5) + wb::preamble("", "") + "Z", true, 'Z'},
      {"no tag in a long file", spaces(8192) + tail, false, at_end},
      {"no preamble end in the block", spaces(214) + std::string("\0X\x06\0", 4) + "@18   " + tail,
       false, 'Z'},
  };
  for (const reach_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes_to("SHEET.DAT", c.file);
    open_file(worksheet_file, as_text("SHEET.DAT"));
    ASSERT_FALSE(file_error());
    EXPECT_EQ(worksheet_header_valid(), c.worksheet);
    const int next = read_byte(worksheet_file);
    if (c.next_byte == at_end) {
      EXPECT_EQ(end_of_file(), 1);
    } else {
      EXPECT_EQ(next, c.next_byte);
    }
    close_file(worksheet_file);
  }
}

// One rule for what a worksheet is: the whole scan of the conversions, the
// quick check and the check of another file object give the same answer
// for every file, the tag's reach included; the check of another file
// object leaves the scan's results as they were.
TEST_F(HeaderScan, EveryCheckTellsAWorksheetByTheSameRule) {
  const std::string tail = "Z" + std::string(1 << 16, ' ');
  auto tag_ending_at = [&](int offset) {
    return spaces(offset - 1) + std::string("\0X\x06\0", 4) + wb::preamble("", "") + tail;
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const scan_case& c : scan_cases()) files.emplace_back(c.name, c.file);
  files.emplace_back("tag ending at 8191", tag_ending_at(8191));
  files.emplace_back("tag ending at 8192", tag_ending_at(8192));
  files.emplace_back("tag ending at 20000", tag_ending_at(20000));
  for (int zero_at : {8191, 8191 + 214, 65535, 65535 + 214})
    files.emplace_back("a 00 at " + std::to_string(zero_at) + ", the 58 after it",
                       spaces(zero_at) + std::string("\0X\x06\0", 4) + wb::preamble("", ""));
  files.emplace_back("first tag far in, its block cut off",
                     spaces(30000) + std::string("\0X\x40\0", 4) + wb::preamble("", ""));
  files.emplace_back("first tag far in without a preamble, a good one after it",
                     spaces(30000) + std::string("\0X\x06\0", 4) + "abcdef" +
                         std::string("\0X\x06\0", 4) + wb::preamble("", ""));

  static file_object other;
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    write_bytes_to("SHEET.DAT", file);
    write_bytes_to("OTHER.DAT", file);
    open_file(worksheet_file, as_text("SHEET.DAT"));
    ASSERT_FALSE(file_error());
    find_length_field();
    skip_preamble();
    const bool whole_scan = worksheet_format_valid();
    const std::int32_t kept[] = {worksheet.scan.scan_position, worksheet.scan.length_field_position,
                                 worksheet.scan.data_block_length, worksheet.scan.block_offset};

    open_file_to_read(other, as_text("OTHER.DAT"));
    ASSERT_FALSE(file_error());
    EXPECT_EQ(file_is_a_worksheet(other), whole_scan);
    close_file(other);
    const std::int32_t after[] = {worksheet.scan.scan_position,
                                  worksheet.scan.length_field_position,
                                  worksheet.scan.data_block_length, worksheet.scan.block_offset};
    EXPECT_TRUE(std::equal(std::begin(kept), std::end(kept), std::begin(after)))
        << "the scan's results stay";
    EXPECT_EQ(worksheet_format_valid(), whole_scan);

    EXPECT_EQ(worksheet_header_valid(), whole_scan);
    close_file(worksheet_file);
    worksheet.scan.length_field_position = 0;
    worksheet.scan.data_block_length = 0;
    worksheet.scan.block_offset = 0;
  }
}

TEST_F(HeaderScan, ResetSetsBothCountersToOne) {
  worksheet.scan.row_counter = 7;
  worksheet.scan.column_counter = 9;
  reset_cell_position();
  EXPECT_EQ(worksheet.scan.row_counter, 1);
  EXPECT_EQ(worksheet.scan.column_counter, 1);
}

TEST_F(HeaderScan, ShowsNothing) {
  scan(spaces(300));
  close_file(worksheet_file);
  EXPECT_EQ(read_bytes_of(dir_.file("screen")), "");
}

}  // namespace
