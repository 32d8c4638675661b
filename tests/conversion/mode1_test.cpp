// The mode 1 run from the open files to the end of the process: the CSV
// file it leaves, its exit code and its last words on the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/host_faults.h"
#include "support/scratch_dir.h"
#include "support/screen_capture.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

namespace wb = worksheet_builder;

namespace {

class Mode1 : public conversion_test {
 protected:
  // What the main flow does before the conversion: the worksheet file
  // opened; the conversion makes the CSV file.
  static void run(const std::string& csv_name = "OUT.CSV") {
    assign_text(worksheet_file_name, as_text("SHEET.DAT"));
    assign_text(output_file_name, as_text(csv_name));
    open_file(worksheet_file, as_text("SHEET.DAT"));
    run_mode1_sequence();
  }

  // The run on a disk with room for `room` more bytes.
  static void run_on_a_full_disk(long long room) {
    host_faults::install();
    host_faults::limit_disk(room);
    run();
  }

  // SHEET.DAT of these records; its bytes.
  static std::string write_sheet(const std::string& records) {
    wb::worksheet w;
    w.records = records;
    wb::write_worksheet("SHEET.DAT", w);
    return wb::bytes(w);
  }

  std::string csv() const { return read_bytes_of(dir_.file("OUT.CSV")); }

  // A run over an older CSV file, or over none: the older one there.
  static void put_older_csv(bool existing, const std::string& older) {
    ::unlink("OUT.CSV");
    if (existing) write_bytes_to("OUT.CSV", older);
  }
  // After a run that failed: the older CSV file as it was, or still none.
  void expect_older_csv(bool existing, const std::string& older) const {
    EXPECT_EQ(file_exists(dir_.file("OUT.CSV")), existing);
    EXPECT_EQ(csv(), existing ? older : "");
  }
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
  write_sheet(wb::string_record("A1", "x") + wb::string_record("B1", "y") +
              wb::string_record("A2", "z") + wb::string_record("D2", "w"));
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(csv(), "x,y\r\nz,,,w");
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
  end_beyond.length = 5;
  end_beyond.tail = wb::string_record("A1", "a");
  wb::worksheet cut_length;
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
  // The CSV file is made only for a worksheet: one of that name stays as
  // it was, and none is made.
  for (const format_case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing CSV file" : ""));
      write_bytes_to("SHEET.DAT", c.file);
      put_older_csv(existing, "old,csv\r\n");
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
      expect_older_csv(existing, "old,csv\r\n");
      EXPECT_EQ(screen(), fatal(msg::bad_worksheet_format) + closing_notice());
      EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
      forget_screen();
    }
  }
}

// What the CSV file's name holds decides by the one rule of what a
// worksheet is: a worksheet there is refused with the message (exit code
// 1) and stays as it was, whatever its size; any other file is replaced.
TEST_F(Mode1, RefusesAWorksheetAsItsCsvFile) {
  write_sheet(wb::string_record("A1", "x"));
  // A tag that ends just inside the tag's reach, and one just past it.
  auto tag_ending_at = [](int offset) {
    wb::worksheet far;
    far.head = std::string(static_cast<std::size_t>(offset - 1), ' ');
    far.records = wb::string_record("B2", "far");
    far.tail = std::string(20000, 'T');
    return wb::bytes(far);
  };
  struct output_case {
    const char* name;
    std::string file;
    bool worksheet;
  };
  const output_case cases[] = {
      {"another worksheet", wb::bytes(wb::with_records(wb::string_record("C3", "other"))), true},
      // The first tag may lie anywhere after the file head.
      {"a worksheet whose tag ends at 8192", tag_ending_at(8192), true},
      {"a worksheet whose tag ends at 20000", tag_ending_at(20000), true},
      {"a file of spaces with a tag and no preamble near its end",
       std::string(100000, ' ') + std::string("\0X\x05\0", 4) + "12345", false},
      {"a CSV file", "old,csv\r\n", false},
      {"a file with a tag and no preamble",
       std::string(214, ' ') + std::string("\0X\x05\0", 4) + "12345", false},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes_to("OUT.CSV", c.file);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.worksheet ? 1 : 0), "");
    if (c.worksheet) {
      EXPECT_EQ(csv(), c.file) << "never written over";
      EXPECT_EQ(screen(), fatal(msg::output_is_a_worksheet) + closing_notice());
    } else {
      EXPECT_EQ(csv(), "x");
    }
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
    forget_screen();
  }
}

// The worksheet itself named as the CSV file is refused as one file under
// two names, never as a worksheet in the CSV file's place.
TEST_F(Mode1, TheWorksheetAsItsOwnCsvFileIsNoOtherWorksheet) {
  const std::string sheet = write_sheet(wb::string_record("A1", "x"));
  for (const char* name : {"SHEET.DAT", "sheet.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(run(name), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(contains(screen(), str(msg::output_is_a_worksheet))) << screen();
    EXPECT_EQ(read_bytes_of("SHEET.DAT"), sheet);
    forget_screen();
  }
}

TEST_F(Mode1, StopsOnABadReferenceKeepingTheRecordsBefore) {
  struct reference_case {
    const char* reference;
    text message;
  };
  const reference_case cases[] = {
      {"ABCD1", msg::bad_column}, {"1", msg::bad_column}, {"ABC1", msg::bad_column},
      {"A1000", msg::bad_row},    {"B", msg::bad_row},
  };
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.reference);
    write_sheet(wb::string_record("A1", "a") + wb::string_record("B2", "b") +
                wb::string_record(c.reference, "bad") + wb::string_record("C3", "c"));
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(csv(), "a\r\n,b");
    EXPECT_EQ(screen(), "a \r\n , b " + str(c.message));
    forget_screen();
  }
}

TEST_F(Mode1, StopsWhenTheWorksheetEndsTooEarly) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a") + wb::string_record("A2", "b") + "B2\t\tS\tcu";
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 20);
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(csv(), "a\r\nb,cu");
  // The files are closed before the message, as at the other stops.
  EXPECT_EQ(screen(), "a \r\nb  , cu " + fatal(msg::worksheet_cut_short));
}

// An output that cannot be made stops the run at once with the file
// services' reason; the worksheet file is still open then.
TEST_F(Mode1, StopsWhenTheOutputFileCannotBeCreated) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a");
  struct uncreatable {
    const char* name;
    const char* output;
    text message;
  };
  make_directory("DIR.CSV");
  make_file("RO.CSV", "read-only\r\n", 0444);
  make_directory("LOCKED");
  ASSERT_EQ(::chmod("LOCKED", 0555), 0);
  const uncreatable cases[] = {
      {"a missing folder", "NODIR/OUT.CSV", msg::path_not_found},
      {"a folder", "DIR.CSV", msg::create_failed},
      {"a read-only file", "RO.CSV", msg::create_failed},
      {"a folder without write permission", "LOCKED/OUT.CSV", msg::create_failed},
      {"a name that fails the name check", "TOOLONGNAME.CSV", msg::bad_name},
      {"the worksheet file itself", "SHEET.DAT", msg::create_failed},
      {"the worksheet file in another case", "sheet.dat", msg::create_failed},
  };
  for (const uncreatable& c : cases) {
    SCOPED_TRACE(c.name);
    wb::write_worksheet("SHEET.DAT", w);
    const std::string before = read_bytes_of("SHEET.DAT");
    EXPECT_EXIT(run(c.output), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(screen(), fatal(c.message) + closing_notice());
    EXPECT_EQ(read_bytes_of("SHEET.DAT"), before);
    EXPECT_EQ(read_bytes_of("RO.CSV"), "read-only\r\n");
    EXPECT_FALSE(file_exists("LOCKED/OUT.CSV"));
    EXPECT_EQ(hidden_names_in("LOCKED"), "");
    forget_screen();
  }
  ::chmod("LOCKED", 0755);
}

TEST_F(Mode1, StopsWhenTheCsvFileCannotBeWritten) {
  write_sheet(wb::string_record("A1", "a") + wb::string_record("A2", "b"));
  EXPECT_EXIT(run_on_a_full_disk(0), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(csv(), "");
  // The CSV file is closed by then; the worksheet file is left to the end
  // of the process.
  EXPECT_TRUE(ends_with(
      screen(), "a \r\nb " + fatal(msg::write_failed) + str(msg::closing_open_files) + "\r\n"));
}

// A disk that fills in the middle of a write-out: the CSV file is not
// complete, so it does not replace an older one, and the run ends with the
// file services' text.
TEST_F(Mode1, LeavesAnOlderCsvFileWhenTheDiskFills) {
  wb::worksheet w;
  for (int row = 1; row <= 300; ++row)
    w.records += wb::string_record(numbered("A", row), "value " + std::to_string(row));
  wb::write_worksheet("SHEET.DAT", w);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an older CSV file" : "no CSV file before");
    put_older_csv(existing, "older");
    EXPECT_EXIT(run_on_a_full_disk(1500), ::testing::ExitedWithCode(1), "");
    expect_older_csv(existing, "older");
    EXPECT_TRUE(contains(screen(), fatal(msg::disk_full)));
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
    forget_screen();
  }
}

// A CSV file that replaces another keeps being reached by the same name: a
// symlink stays a symlink, with its target replaced, and the permission
// bits are those of the file replaced.
TEST_F(Mode1, ReplacesAnExistingCsvFileInOneStep) {
  write_sheet(wb::string_record("A1", "a") + wb::string_record("B1", "b"));
  make_file("REAL.CSV", "older", 0600);
  ASSERT_EQ(::symlink("REAL.CSV", "LINK.CSV"), 0);
  EXPECT_EXIT(run("LINK.CSV"), ::testing::ExitedWithCode(0), "");
  struct stat link = {};
  ASSERT_EQ(::lstat("LINK.CSV", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(read_bytes_of("REAL.CSV"), "a,b");
  struct stat real = {};
  ASSERT_EQ(::stat("REAL.CSV", &real), 0);
  EXPECT_EQ(real.st_mode & 0777, 0600u);
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
}

// Stops of the reader that meet a CSV file that cannot be written out:
// the reader's own words first, then the file services' text.
TEST_F(Mode1, ReportsAFailedWriteOutAtAReaderStop) {
  wb::worksheet w;
  w.records = wb::string_record("A1", "a") + wb::string_record("ABCD1", "b");
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(run_on_a_full_disk(0), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(screen(), "a " + str(msg::bad_column) + "\r\n" + fatal(msg::write_failed) +
                          str(msg::closing_open_files) + "\r\n");

  forget_screen();
  w.records = wb::string_record("A1", "a") + "A2\t";
  w.length = static_cast<std::uint16_t>(wb::data_block(w).size() + 5);
  wb::write_worksheet("SHEET.DAT", w);
  EXPECT_EXIT(run_on_a_full_disk(0), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(screen(), "a " + str(msg::worksheet_cut_short) + "\r\n" + fatal(msg::write_failed) +
                          str(msg::closing_open_files) + "\r\n");
}

}  // namespace
