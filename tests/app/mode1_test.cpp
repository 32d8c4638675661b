// The mode 1 run from the open files to the end of the process: the CSV
// file it leaves, its exit code and its last words on the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/conversions.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/host_faults.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

namespace wb = worksheet_builder;

namespace {

// The sequence under test ends its process, so each test runs it inside EXPECT_EXIT, in a child
// process, and then looks at what outlives the child: the files in the folder and the captured
// screen. Global file variables and faults set in the child do not reach the test's own process.
class Mode1 : public conversion_test {
 protected:
  // What the main flow does before the conversion: the worksheet file
  // opened, the CSV file created.
  static void run(const std::string& csv_name = "OUT.CSV") {
    // Neither outcome is looked at here: a create_file that failed shows up later, when the
    // sequence uses the file.
    open_file(worksheet_file, as_text("SHEET.DAT"));
    create_file(output_file, as_text(csv_name));
    run_mode1_sequence();
  }

  std::string csv() const { return read_bytes_of(dir_.file("OUT.CSV")); }
};

TEST_F(Mode1, ConvertsTheSampleWorksheet) {
  const std::string examples = std::string(CALCCONV_SOURCE_DIR) + "/examples/";
  const std::string sample = read_bytes_of(examples + "SAMPLE.DAT");
  ASSERT_FALSE(sample.empty());
  write_bytes_to("SHEET.DAT", sample);

  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(csv(), read_bytes_of(examples + "SAMPLE.CSV"));
  // Both files were closed by the run itself: no closing notice at the end.
  EXPECT_FALSE(contains(screen(), str(msg::closing_open_files)));
  EXPECT_TRUE(ends_with(screen(), wb::sjis("備考：二文字の列") + " "));
}

TEST_F(Mode1, EchoesTheCsvLayout) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "x") + wb::string_record("B1", "y") +
              wb::string_record("A2", "z") + wb::string_record("D2", "w");
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(csv(), "x,y\r\nz,,,w");
  // An echoed value is followed by a blank, and a column step is shown as blank, comma, blank. B2
  // and C2 have no records, so the three steps from A2 to D2 stand one after another, as the three
  // commas do in the CSV file.
  EXPECT_EQ(screen(), "x  , y \r\nz  ,  ,  , w ");
}

TEST_F(Mode1, EmptyWorksheetGivesAnEmptyCsvFile) {
  wb::write_worksheet("SHEET.DAT", wb::worksheet{});
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(file_exists(dir_.file("OUT.CSV")));
  EXPECT_EQ(csv(), "");
  EXPECT_EQ(screen(), "");
}

TEST_F(Mode1, TurnsDownAWorksheetWithoutItsMarks) {
  struct format_case {
    const char* name;
    std::string file;
  };
  wb::worksheet no_mark;
  no_mark.preamble = "no mark " + wb::preamble_end();
  no_mark.records = wb::string_record("A1", "a");
  wb::worksheet no_end;
  no_end.preamble = "@18 but no end";
  no_end.records = wb::string_record("A1", "a");
  wb::worksheet end_beyond;
  end_beyond.preamble = wb::preamble("", "12345");
  // The forced length of 5 closes the data block before the preamble is over. The end sequence and
  // a good record do follow in the file, so the case fails if the reader searches past the stated
  // length.
  end_beyond.length = 5;
  end_beyond.tail = wb::string_record("A1", "a");
  wb::worksheet cut_length;
  // The length is a 16-bit value, and this file stops after its first byte.
  cut_length.length_bytes = std::string("\x10", 1);
  cut_length.preamble = "";

  const format_case cases[] = {
      {"no block tag", std::string(300, ' ') + wb::preamble() + wb::string_record("A1", "a")},
      {"file shorter than the head", std::string(100, ' ')},
      {"no preamble mark", wb::bytes(no_mark)},
      {"no preamble end", wb::bytes(no_end)},
      {"preamble end beyond the data block", wb::bytes(end_beyond)},
      {"length field cut off", wb::bytes(cut_length)},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes_to("SHEET.DAT", c.file);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(file_exists(dir_.file("OUT.CSV")));
    EXPECT_EQ(csv(), "");
    EXPECT_EQ(screen().rfind(fatal(msg::bad_worksheet_format), 0), 0u);
    // The captured screen outlives a case; the next one is compared from the screen's start, so it
    // must be empty again.
    forget_screen();
  }
}

TEST_F(Mode1, StopsOnABadReferenceKeepingTheRecordsBefore) {
  struct reference_case {
    const char* reference;
    text message;
  };
  // A column has one or two letters and a row one to three digits. Four letters, three letters or
  // none fail as a column; A1000 has a digit too many and B has none, so they fail as a row.
  const reference_case cases[] = {
      {"ABCD1", msg::bad_column}, {"1", msg::bad_column}, {"ABC1", msg::bad_column},
      {"A1000", msg::bad_row},    {"B", msg::bad_row},
  };
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.reference);
    wb::worksheet w;
    w.records = wb::string_record("A1", "a") + wb::string_record("B2", "b") +
                wb::string_record(c.reference, "bad") + wb::string_record("C3", "c");
    wb::write_worksheet("SHEET.DAT", w);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(csv(), "a\r\n,b");
    // The reader's message stands bare, without fatal(), and no closing notice follows: this stop
    // leaves no file open.
    EXPECT_EQ(screen(), "a \r\n , b " + str(c.message));
    forget_screen();
  }
}

TEST_F(Mode1, StopsWhenTheWorksheetEndsTooEarly) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a") + wb::string_record("A2", "b") + "B2\t\tS\tcu";
  // The block claims 20 bytes more than there are, so B2 breaks off inside its value. The length
  // is worked out after the records are set, since it depends on them.
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 20);
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(csv(), "a\r\nb,cu");
  EXPECT_TRUE(contains(screen(), "a \r\nb  , cu " + fatal(msg::worksheet_cut_short)));
}

TEST_F(Mode1, StopsWhenTheOutputFileWasNotCreated) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a");
  wb::write_worksheet("SHEET.DAT", w);
  // NODIR does not exist. create_file does not end the process for that; the stop comes at the
  // first use of the file, and the closing notice is for the worksheet file, still open.
  EXPECT_EXIT(run("NODIR/OUT.CSV"), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(screen(), fatal(msg::access_unopened) + str(msg::closing_open_files) + "\r\n");
}

TEST_F(Mode1, StopsWhenTheCsvFileCannotBeWritten) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a") + wb::string_record("A2", "b");
  wb::write_worksheet("SHEET.DAT", w);
  // The limit is set in the child before the files are opened, and 0 lets no byte through. Both
  // values are still echoed before the failure, because the CSV bytes are held back and written
  // out later.
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(0);
        run();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(csv(), "");
  // The CSV file is closed by then; the worksheet file is left to the end
  // of the process.
  EXPECT_TRUE(ends_with(
      screen(), "a \r\nb " + fatal(msg::write_failed) + str(msg::closing_open_files) + "\r\n"));
}

// A disk that fills in the middle of a write-out: what fitted stays, and
// the run ends with the file services' text.
TEST_F(Mode1, KeepsWhatWasWrittenWhenTheDiskFills) {
  wb::worksheet w;
  std::string expected;
  for (int row = 1; row <= 300; ++row) {
    std::string value = "value " + std::to_string(row);
    w.records += wb::string_record(numbered("A", row), value);
    expected += (row > 1 ? "\r\n" : "") + value;
  }
  // The rows make 9 x 7 + 90 x 8 + 201 x 9 = 2592 bytes of values and 299 x 2 of line ends, 3190
  // in all, so the limit of 1500 falls well inside the data.
  ASSERT_GT(expected.size(), 3000u);
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(1500);
        run();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(csv(), expected.substr(0, 1500));
  // A disk that took a part of the bytes gives disk_full; with a limit of 0 the tests see
  // write_failed.
  EXPECT_TRUE(contains(screen(), fatal(msg::disk_full)));
}

// Stops of the reader that meet a CSV file that cannot be written out:
// the reader's own words first, then the file services' text.
TEST_F(Mode1, ReportsAFailedWriteOutAtAReaderStop) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a") + wb::string_record("ABCD1", "b");
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(0);
        run();
      },
      ::testing::ExitedWithCode(1), "");
  // Unlike a bad reference on a good disk, the reader's message gets a line break here, since the
  // fatal text and the closing notice still follow.
  EXPECT_EQ(screen(), "a " + str(msg::bad_column) + "\r\n" + fatal(msg::write_failed) +
                          str(msg::closing_open_files) + "\r\n");

  forget_screen();
  w.records = wb::string_record("A1", "a") + "A2\t";
  // The same worksheet is used again with other records, so its length has to be set anew: 5 bytes
  // too many, with A2 broken off before its value.
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 5);
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(
      {
        host_faults::install();
        host_faults::limit_disk(0);
        run();
      },
      ::testing::ExitedWithCode(1), "");
  // No line break follows the echoed a: A2's value was never reached, so the step to row 2 is not
  // echoed.
  EXPECT_EQ(screen(), "a " + str(msg::worksheet_cut_short) + "\r\n" + fatal(msg::write_failed) +
                          str(msg::closing_open_files) + "\r\n");
}

}  // namespace
