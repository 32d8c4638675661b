// The workbook being written, in process: each cell where it belongs with
// the warnings of the cells that are not, column widths and the print
// setup, the properties and page header; the workbook put in place only
// when complete, and dropped, or refused, leaving the target as it was.
// Each run in a process of its own, its message lines in English in the
// file "messages", TMPDIR a folder of the test's own.
#include "xlsx/book.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/conversions.h"
#include "batch/options.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"
#include "support/batch_messages.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "worksheet/worksheet.h"
#include "xlsx/writer.h"
#include "xlsx/xlsx.h"
#include "xlsx_read.h"

namespace {

int wrong = 0;
void check(bool good, const char* what) {
  if (good) return;
  std::printf("wrong: %s\n", what);
  ++wrong;
}

// calcconv-batch to-xlsx as its main starts it, the worksheet W.DAT open
// as the model of the workbook.
void start_book_run() {
  batch_call call;
  call.command = batch_command::to_xlsx;
  start_batch_in_process(call);
  assign_text(worksheet_file_name, as_text("W.DAT"));
  open_file_to_read(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) std::abort();
}

void take(std::int32_t row, std::int32_t column, char type, const std::string& value) {
  worksheet.reader.cell_value_cut = false;
  xlsx_take_cell(row, column, type, as_text(value));
}

class XlsxBook : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes_to("W.DAT", "the model of the workbook's permissions");
    write_bytes_to("BOOK.xlsx", "an older workbook");
  }
  void TearDown() override {
    EXPECT_EQ(names_in(tmp_.path()).size(), 0u) << "the temporary files went";
    EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
  }

  scratch_dir dir_;  // the current folder
  temporary_tmpdir tmp_;
};

// In a process of its own: one sheet of cells in order and out of it,
// twice, with no place and with bytes of no character.
[[noreturn]] void write_a_sheet() {
  start_book_run();
  check(xlsx_begin_book("BOOK.xlsx", worksheet_file), "begun");
  check(xlsx_book_begun(), "known as begun");
  check(xlsx_begin_sheet("Sales", worksheet_file, "dir/R&D.DAT"), "a sheet begun");
  take(1, 1, 'S', "name");
  take(1, 2, 'N', "98.50");
  take(2, 1, 'S', std::string(100, 'x'));
  take(3, 3, 'N', "2024/4/1");
  take(1, 3, 'S', "back");
  take(1, 1, 'S', "again");
  take(0, 5, 'S', "nowhere");
  take(1048577, 1, 'S', "below the last row");
  take(4, 16385, 'S', "beside the last column");
  take(4, 1, 'S', "a\xff");
  check(xlsx_end_sheet(), "the sheet written");
  check(xlsx_finish_book("The Title"), "put in place");
  check(!xlsx_book_begun(), "no book after");
  std::exit(wrong);
}

TEST_F(XlsxBook, PutsEachCellInItsPlaceAndSaysWhatBecameOfTheOthers) {
  EXPECT_EXIT(write_a_sheet(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("messages"),
            "calcconv-batch: W.DAT: row 1, column 3: cell comes before the cell before it; put "
            "in its own place\n"
            "calcconv-batch: W.DAT: row 1, column 1: cell given twice; the later value kept\n"
            "calcconv-batch: W.DAT: row 0, column 5: cell has no place on a sheet; left out\n"
            "calcconv-batch: W.DAT: row 1048577, column 1: cell has no place on a sheet; left "
            "out\n"
            "calcconv-batch: W.DAT: row 4, column 16385: cell has no place on a sheet; left out\n"
            "calcconv-batch: W.DAT: row 4, column 1: value has bytes that are no character; "
            "replaced by U+FFFD\n");
  const std::string sheet = zip_part("BOOK.xlsx", "xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, "") << read_bytes_of("BOOK.xlsx").substr(0, 40);
  // The cells, row by row, each in its place; the later of two kept.
  const std::size_t a1 = sheet.find("r=\"A1\"");
  const std::size_t b1 = sheet.find("r=\"B1\"");
  const std::size_t c1 = sheet.find("r=\"C1\"");
  const std::size_t a2 = sheet.find("r=\"A2\"");
  const std::size_t c3 = sheet.find("r=\"C3\"");
  const std::size_t a4 = sheet.find("r=\"A4\"");
  EXPECT_TRUE(a1 < b1 && b1 < c1 && c1 < a2 && a2 < c3 && c3 < a4 && a4 != std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find(">again<"), std::string::npos);
  EXPECT_EQ(sheet.find(">name<"), std::string::npos);
  EXPECT_NE(sheet.find(">back<"), std::string::npos);
  EXPECT_NE(sheet.find("<v>98.5</v>"), std::string::npos);
  EXPECT_NE(sheet.find("<v>45383</v>"), std::string::npos) << "2024/4/1 as a date";
  EXPECT_NE(sheet.find(">a\xef\xbf\xbd<"), std::string::npos);
  EXPECT_EQ(sheet.find("nowhere"), std::string::npos);
  // A text makes its column at most 60 wide; the others keep the default.
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"60."), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<col min=\"2\""), std::string::npos) << sheet;
  // One page wide, the file named in the page header.
  EXPECT_NE(sheet.find("fitToPage=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("&amp;CR&amp;&amp;D.DAT"), std::string::npos) << sheet;
  const std::string core = zip_part("BOOK.xlsx", "docProps/core.xml");
  EXPECT_NE(core.find("<dc:title>The Title</dc:title>"), std::string::npos) << core;
  EXPECT_NE(zip_part("BOOK.xlsx", "xl/workbook.xml").find("name=\"Sales\""), std::string::npos);
}

// In a process of its own: `columns` columns of wide texts in `rows` rows.
[[noreturn]] void write_columns(int columns, int rows) {
  start_book_run();
  check(xlsx_begin_book("BOOK.xlsx", worksheet_file), "begun");
  check(xlsx_begin_sheet("S", worksheet_file, "W.DAT"), "a sheet begun");
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) take(row, column, 'S', std::string(70, 'w'));
  check(xlsx_end_sheet(), "the sheet written");
  check(xlsx_finish_book("S"), "put in place");
  std::exit(wrong);
}

// Across the page when the columns used are wider than a portrait page and
// wider than the rows used are tall.
TEST_F(XlsxBook, PrintsAcrossThePageWhenItIsWide) {
  struct print_case {
    int columns;
    int rows;
    bool landscape;
  };
  const print_case cases[] = {{1, 1, false}, {2, 1, true}, {20, 1, true}, {20, 500, false}};
  for (const print_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.rows) + " rows");
    EXPECT_EXIT(write_columns(c.columns, c.rows), ::testing::ExitedWithCode(0), "");
    const std::string sheet = zip_part("BOOK.xlsx", "xl/worksheets/sheet1.xml");
    ASSERT_NE(sheet, "");
    EXPECT_EQ(sheet.find("orientation=\"landscape\"") != std::string::npos, c.landscape);
    EXPECT_NE(sheet.find("fitToHeight=\"0\""), std::string::npos);
  }
}

// In a process of its own: a workbook begun and dropped.
[[noreturn]] void abandon_a_book() {
  start_book_run();
  check(xlsx_begin_book("BOOK.xlsx", worksheet_file), "begun");
  check(xlsx_begin_sheet("S", worksheet_file, "W.DAT"), "a sheet begun");
  take(1, 1, 'S', "dropped");
  check(xlsx_end_sheet(), "the sheet written");
  xlsx_abandon_book();
  check(!xlsx_book_begun(), "no book after");
  std::exit(wrong);
}

TEST_F(XlsxBook, ADroppedWorkbookLeavesTheTarget) {
  EXPECT_EXIT(abandon_a_book(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("BOOK.xlsx"), "an older workbook");
  EXPECT_EQ(read_bytes_of("messages"), "");
}

// In a process of its own: a sheet the workbook writer refuses (its name
// holds a character no sheet name may have).
[[noreturn]] void refuse_a_sheet() {
  start_book_run();
  check(xlsx_begin_book("BOOK.xlsx", worksheet_file), "begun");
  check(!xlsx_begin_sheet("bad[name]", worksheet_file, "W.DAT"), "the sheet refused");
  check(!xlsx_finish_book("S"), "not put in place");
  check(same_text(last_error_message(), msg::xlsx_not_whole), "the message");
  std::exit(wrong);
}

TEST_F(XlsxBook, AWorkbookTheWriterFailedReplacesNothing) {
  EXPECT_EXIT(refuse_a_sheet(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("BOOK.xlsx"), "an older workbook");
}

// In a process of its own: the workbook writer's library missing.
[[noreturn]] void begin_without_the_writer() {
  start_book_run();
  xlsx_writer_library = "libcalcconv-test-none.so.0";
  check(!xlsx_begin_book("BOOK.xlsx", worksheet_file), "not begun");
  check(!xlsx_book_begun(), "no book");
  check(same_text(last_error_message(), msg::xlsx_writer_not_loaded), "the message");
  std::exit(wrong);
}

TEST_F(XlsxBook, WithoutTheWritersLibraryNoWorkbookIsBegun) {
  EXPECT_EXIT(begin_without_the_writer(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes_of("BOOK.xlsx"), "an older workbook");
}

// In a process of its own, under a limit of `room` descriptors more than
// are open: whether a workbook of `sheets` sheets has room.
[[noreturn]] void room_for(int room, int sheets) {
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(lowest);
  rlim_t top = static_cast<rlim_t>(lowest);
  for (int free = 0; free < room; ++top)
    if (::fcntl(static_cast<int>(top), F_GETFD) == -1) ++free;
  const struct rlimit limit = {top, top};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(90);
  std::_Exit(xlsx_room_for(sheets) ? 1 : 2);
}

// The writer keeps a file open per sheet, and six more besides.
TEST(XlsxBookRoom, IsADescriptorPerSheetAndSixMore) {
  EXPECT_EXIT(room_for(7, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(room_for(6, 1), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(room_for(20, 14), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(room_for(20, 15), ::testing::ExitedWithCode(2), "");
}

}  // namespace
