// The file opening of the conversions on real files, step by step: the
// files each mode opens and how, the messages of the files that cannot be
// opened, the working copy, and the one rule of what a worksheet is.
#include "conversion/file_opening.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "conversion/conversion.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "support/conversion_test.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;

namespace {

// The working copy takes a view of its name: the names live as long as the
// tests.
const std::string other_copy = "OTHER.BAK";
const std::string copy_in_no_folder = "NODIR\\X.BAK";

std::string a_sheet(const std::string& value = "a") {
  return wb::bytes(wb::with_records(wb::string_record("A1", value)));
}

class FileOpening : public conversion_test {
 protected:
  void SetUp() override {
    conversion_test::SetUp();
    start_conversion_library_state();
    start_worksheet_state();
  }

  static void names(const char* worksheet, const char* other, bool mode2) {
    assign_text(worksheet_file_name, as_text(worksheet));
    assign_text(mode2 ? data_file_name : output_file_name, as_text(other));
  }
};

TEST_F(FileOpening, AWorksheetIsToldByItsHeaderAndNothingElseChanges) {
  write_bytes_to("SHEET.DAT", a_sheet());
  write_bytes_to("TEXT.CSV", "a,b\r\n");
  write_bytes_to("HEAD.DAT", std::string(100, ' '));
  struct name_case {
    const char* name;
    bool worksheet;
  };
  const name_case cases[] = {
      {"SHEET.DAT", true}, {"TEXT.CSV", false}, {"HEAD.DAT", false}, {"NOPE.DAT", false}};
  worksheet.scan.block_offset = 1234;
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(named_file_is_a_worksheet(as_text(c.name)), c.worksheet);
    EXPECT_FALSE(file_error()) << "the last error message is left empty";
  }
  EXPECT_EQ(worksheet.scan.block_offset, 1234) << "the scan's results stay";
  EXPECT_EQ(screen(), "");
}

// Mode 1 opens the worksheet alone, for reading only (a read-only file
// opens); the CSV file is made later, by the conversion.
TEST_F(FileOpening, ModeOneOpensTheWorksheetToReadOnly) {
  write_bytes_to("SHEET.DAT", a_sheet());
  ASSERT_EQ(::chmod("SHEET.DAT", 0444), 0);
  names("SHEET.DAT", "OUT.CSV", false);
  open_files(conversion_mode::worksheet_to_csv);
  EXPECT_TRUE(file_is_open(worksheet_file));
  EXPECT_FALSE(file_is_open(output_file));
  EXPECT_EQ(read_byte(worksheet_file), static_cast<unsigned char>(a_sheet()[0]));
  close_file(worksheet_file);
  EXPECT_FALSE(file_error());
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), a_sheet());
  EXPECT_FALSE(file_exists("OUT.CSV"));
}

// Mode 2 opens the data file to read (a read-only one too) and the
// worksheet, and makes the new worksheet beside it, unnamed; nothing is
// written yet, no working copy.
TEST_F(FileOpening, ModeTwoOpensBothAndMakesTheNewWorksheetUnnamed) {
  write_bytes_to("SHEET.DAT", a_sheet());
  write_bytes_to("DATA.CSV", "x,y\r\n");
  ASSERT_EQ(::chmod("DATA.CSV", 0444), 0);
  names("SHEET.DAT", "DATA.CSV", true);
  open_files(conversion_mode::csv_to_worksheet);
  EXPECT_TRUE(file_is_open(data_file));
  EXPECT_TRUE(file_is_open(worksheet_file));
  EXPECT_TRUE(file_is_open(new_worksheet));
  EXPECT_EQ(str(message_subject()), "SHEET.DAT");
  EXPECT_FALSE(file_exists("working.bak"));
  discard_file(new_worksheet);
  close_all_files();
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), a_sheet());
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
}

struct refusal_case {
  const char* label;
  conversion_mode mode;
  const char* worksheet;
  const char* other;   // the data file or the CSV file
  std::string screen;  // UTF-8: the message's line
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.label; }

const refusal_case refusal_cases[] = {
    {"ModeOneNoWorksheet", conversion_mode::worksheet_to_csv, "NOPE.DAT", "OUT.CSV",
     "ファイルが有りません。"},
    {"ModeOneWorksheetInNoFolder", conversion_mode::worksheet_to_csv, "NODIR\\SHEET.DAT", "OUT.CSV",
     "パス名が誤りです。"},
    // The step names the data file: a DOS name is Shift-JIS text.
    {"ModeTwoNoDataFile", conversion_mode::csv_to_worksheet, "SHEET.DAT", "NOPE.CSV",
     "NOPE.CSVデータファイルがありませんファイルが有りません。"},
    {"ModeTwoNoWorksheet", conversion_mode::csv_to_worksheet, "NOPE.DAT", "DATA.CSV",
     "ミドリスコープのファイルがありませんファイルが有りません。"},
    {"ModeTwoOneFileTwice", conversion_mode::csv_to_worksheet, "SHEET.DAT", "SHEET.DAT",
     "データファイルとミドリスコープのファイルが同じです。"},
    {"ModeTwoOneFileInAnotherCase", conversion_mode::csv_to_worksheet, "SHEET.DAT", "sheet.dat",
     "データファイルとミドリスコープのファイルが同じです。"},
};

class FileOpeningRefusal : public FileOpening,
                           public ::testing::WithParamInterface<refusal_case> {};

// A file that cannot be opened ends the program with its message, exit code
// 1, every file as it was.
TEST_P(FileOpeningRefusal, EndsTheProgramWithTheMessage) {
  const refusal_case& c = GetParam();
  write_bytes_to("SHEET.DAT", a_sheet());
  write_bytes_to("DATA.CSV", "x,y\r\n");
  const bool mode2 = c.mode == conversion_mode::csv_to_worksheet;
  EXPECT_EXIT(
      {
        names(c.worksheet, c.other, mode2);
        open_files(c.mode);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(starts_with(screen(), sjis_of(c.screen) + "\r\n\a")) << screen();
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), a_sheet());
  EXPECT_EQ(read_bytes_of("DATA.CSV"), "x,y\r\n");
  EXPECT_FALSE(file_exists("working.bak"));
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
}

INSTANTIATE_TEST_SUITE_P(Names, FileOpeningRefusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The working copy holds the worksheet's bytes, under the name given, and
// replaces an older one; one that cannot be made stops with the step.
TEST_F(FileOpening, TheWorkingCopyIsTheWorksheetAsItWas) {
  write_bytes_to("SHEET.DAT", a_sheet("old"));
  write_bytes_to("working.bak", "an older copy");
  names("SHEET.DAT", "DATA.CSV", true);
  make_working_copy();
  EXPECT_EQ(read_bytes_of("working.bak"), a_sheet("old"));

  conversion.working_copy_file_name = as_text(other_copy);
  make_working_copy();
  EXPECT_EQ(read_bytes_of("OTHER.BAK"), a_sheet("old"));
  EXPECT_EQ(str(message_subject()), "SHEET.DAT");

  EXPECT_EXIT(
      {
        conversion.working_copy_file_name = as_text(copy_in_no_folder);
        make_working_copy();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(screen(), sjis_of("ファイル複写に失敗しましたパス名が誤りです。") + "\r\n\a");
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), a_sheet("old"));
}

// Mode 1: the CSV file's name holding a worksheet other than the one
// converted is refused before the CSV file is made.
TEST_F(FileOpening, AWorksheetInTheCsvFilesPlaceIsRefused) {
  write_bytes_to("SHEET.DAT", a_sheet());
  write_bytes_to("OTHER.DAT", a_sheet("other"));
  write_bytes_to("OLD.CSV", "old,csv\r\n");
  struct output_case {
    const char* name;
    bool worksheet;
  };
  const output_case cases[] = {{"OTHER.DAT", true},
                               {"SHEET.DAT", false},
                               {"sheet.dat", false},
                               {"OLD.CSV", false},
                               {"NEW.CSV", false}};
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    names("SHEET.DAT", c.name, false);
    EXPECT_EQ(output_is_a_worksheet(), c.worksheet);
  }
  EXPECT_EXIT(
      {
        names("SHEET.DAT", "OTHER.DAT", false);
        open_files(conversion_mode::worksheet_to_csv);
        create_output_file();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(starts_with(screen(), fatal(msg::output_is_a_worksheet))) << screen();
  EXPECT_EQ(read_bytes_of("OTHER.DAT"), a_sheet("other"));

  // Any other file is replaced when the CSV file is closed, not before.
  names("SHEET.DAT", "OLD.CSV", false);
  open_files(conversion_mode::worksheet_to_csv);
  create_output_file();
  EXPECT_TRUE(file_is_open(output_file));
  write_text(output_file, as_text("new"));
  EXPECT_EQ(read_bytes_of("OLD.CSV"), "old,csv\r\n");
  close_file(output_file);
  EXPECT_EQ(read_bytes_of("OLD.CSV"), "new");
  close_file(worksheet_file);
}

// The header scan of either mode: a worksheet is left at its first record,
// anything else ends the program.
TEST_F(FileOpening, TheHeaderScanLeavesAWorksheetAtItsFirstRecord) {
  const wb::worksheet w = wb::with_records(wb::string_record("B2", "b"));
  write_bytes_to("SHEET.DAT", wb::bytes(w));
  write_bytes_to("TEXT.DAT", "no worksheet at all");
  names("SHEET.DAT", "OUT.CSV", false);
  open_files(conversion_mode::worksheet_to_csv);
  scan_worksheet_header();
  EXPECT_TRUE(worksheet_format_valid());
  EXPECT_EQ(read_byte(worksheet_file), 'B');
  close_file(worksheet_file);
  EXPECT_EXIT(
      {
        names("TEXT.DAT", "OUT.CSV", false);
        open_files(conversion_mode::worksheet_to_csv);
        scan_worksheet_header();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(starts_with(screen(), fatal(msg::bad_worksheet_format))) << screen();
}

}  // namespace
