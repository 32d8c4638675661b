// to-xlsx in process, from its worksheets to the end of its run: the
// refusals before anything is read, each worksheet's outcome with its
// message line, the summary of a book, the workbook's title, and the
// target left as it was whenever no workbook is put in place. Each run in a
// process of its own, its message lines in English in the file "messages",
// TMPDIR a folder of the test's own.
#include "xlsx/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/conversions.h"
#include "batch/options.h"
#include "support/batch_messages.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "xlsx/writer.h"
#include "xlsx/xlsx.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;

namespace {

// Every run starts with these bytes in BOOK.xlsx, so a target that was left alone can be told by
// comparing its content.
const std::string old_book = "an older workbook";

// One call of to-xlsx with what it must leave behind. The first fields go into the call;
// exit_code, messages, sheets and title are only compared afterwards.
struct command_case {
  const char* label;
  std::vector<const char*> worksheets;
  const char* target;
  bool book;
  bool no_clobber;
  int exit_code;
  std::string messages;             // after "calcconv-batch: ", a line each
  std::vector<std::string> sheets;  // the sheets of the workbook put in place; none: the old one
  // Compared only when sheets is not empty. In the table it is the worksheet's file name without
  // book and the target's name with it.
  std::string title;
};

// Found by GoogleTest through the argument's type, so a failing case is shown by its label and not
// as a dump of the struct's bytes.
void PrintTo(const command_case& c, std::ostream* os) { *os << c.label; }

// A stop and a failed read differ: STOP.DAT counts as failed and gives exit code 1, yet the
// workbook with its sheet is put in place. NOPE.DAT leaves the old workbook, and the summary then
// counts 0 worksheets put in, although A.DAT could be read.
const command_case command_cases[] = {
    {"OneWorksheet", {"A.DAT"}, "OUT.xlsx", false, false, 0, "", {"A"}, "A.DAT"},
    {"ABookOfTwo",
     {"A.DAT", "dir/B.DAT"},
     "BOOK.xlsx",
     true,
     false,
     0,
     "BOOK.xlsx: 2 worksheets put into the workbook, 0 failed\n",
     {"A", "B"},
     "BOOK.xlsx"},
    {"ABookOfOneHasNoSummary", {"A.DAT"}, "BOOK.xlsx", true, false, 0, "", {"A"}, "BOOK.xlsx"},
    {"AStopKeepsTheCellsBefore",
     {"A.DAT", "STOP.DAT"},
     "BOOK.xlsx",
     true,
     false,
     1,
     "STOP.DAT: cannot read the column of a cell reference; stopped\n"
     "BOOK.xlsx: 1 worksheet put into the workbook, 1 failed\n",
     {"A", "STOP"},
     "BOOK.xlsx"},
    {"AWorksheetNotReadMakesNoWorkbook",
     {"A.DAT", "NOPE.DAT"},
     "BOOK.xlsx",
     true,
     false,
     1,
     "NOPE.DAT: no such file\n"
     "BOOK.xlsx: 0 worksheets put into the workbook, 1 failed\n",
     {},
     ""},
    {"NoWorksheetMakesNoWorkbook",
     {"TEXT.DAT"},
     "BOOK.xlsx",
     false,
     false,
     1,
     "TEXT.DAT: not a worksheet (its format is wrong)\n",
     {},
     ""},
    {"OneOfItsWorksheetsAsTheTarget",
     {"A.DAT", "OTHER.DAT"},
     "./OTHER.DAT",
     true,
     false,
     1,
     "./OTHER.DAT: the output file and the worksheet are the same file\n",
     {},
     ""},
    {"AnotherWorksheetAsTheTarget",
     {"A.DAT"},
     "OTHER.DAT",
     false,
     false,
     1,
     "OTHER.DAT: the output file is a worksheet; it is not written over\n",
     {},
     ""},
    {"AnExistingTargetWithNoClobber",
     {"A.DAT"},
     "BOOK.xlsx",
     false,
     true,
     1,
     "BOOK.xlsx: the output file exists; kept as it is (--no-clobber)\n",
     {},
     ""},
};

class XlsxCommand : public ::testing::TestWithParam<command_case> {
 protected:
  scratch_dir dir_;  // the current folder
  // Checked at the end of each case: the run must leave it empty.
  temporary_tmpdir tmp_;
};

// calcconv-batch to-xlsx as its main runs it.
[[noreturn]] void run_command(const command_case& c) {
  batch_call call;
  call.command = batch_command::to_xlsx;
  call.no_clobber = c.no_clobber;
  start_batch_in_process(call);
  run_xlsx_command(c.worksheets.data(), static_cast<int>(c.worksheets.size()), c.target, c.book,
                   take_worksheet_name);
}

TEST_P(XlsxCommand, PutsTheWorkbookInPlaceOnlyWhenEveryWorksheetWasRead) {
  const command_case& c = GetParam();
  ASSERT_EQ(::mkdir("dir", 0755), 0);
  const std::string a = wb::bytes(wb::with_records(wb::string_record("A1", "first")));
  const std::string b = wb::bytes(wb::with_records(wb::numeric_record("B2", "12", "12")));
  const std::string other = wb::bytes(wb::with_records(wb::string_record("C3", "other")));
  // The reference ABC1 has three column letters, which ends the reading there; the A1 record
  // before it must still reach the workbook.
  const std::string stop =
      wb::bytes(wb::with_records(wb::string_record("A1", "kept") + wb::string_record("ABC1", "x")));
  write_bytes_to("A.DAT", a);
  write_bytes_to("dir/B.DAT", b);
  write_bytes_to("OTHER.DAT", other);
  write_bytes_to("STOP.DAT", stop);
  write_bytes_to("TEXT.DAT", "just some text\r\n");
  // Present in every case, so the successful books also show that an existing target is replaced
  // when no_clobber is off.
  write_bytes_to("BOOK.xlsx", old_book);
  // The run ends its process, so it happens in a child; the files it leaves in the current folder
  // are read here afterwards. The empty pattern accepts whatever is on standard error, as the
  // messages are compared from their file.
  EXPECT_EXIT(run_command(c), ::testing::ExitedWithCode(c.exit_code), "");

  std::string want;
  // Puts the program's prefix before each line. Every line in messages must end in a newline:
  // without one, end + 1 wraps to 0 and the loop starts over. An empty string leaves want empty,
  // so the run must say nothing.
  for (std::size_t at = 0; at < c.messages.size();) {
    const std::size_t end = c.messages.find('\n', at);
    want += "calcconv-batch: " + c.messages.substr(at, end + 1 - at);
    at = end + 1;
  }
  EXPECT_EQ(read_bytes_of("messages"), want);
  const std::string target = c.target;
  if (c.sheets.empty()) {
    if (target == "BOOK.xlsx") {
      EXPECT_EQ(read_bytes_of(target), old_book) << "the target as it was";
    }
    if (target == "OUT.xlsx") {
      EXPECT_FALSE(file_exists(target));
    }
  } else {
    const std::string workbook = zip_part(target, "xl/workbook.xml");
    std::size_t at = 0;
    // Each search starts where the last one matched, so the sheets must stand in the order given:
    // "B" before "A" fails. The closing quote keeps "A" from matching a longer name.
    for (const std::string& sheet : c.sheets) {
      at = workbook.find("name=\"" + sheet + "\"", at);
      EXPECT_NE(at, std::string::npos) << sheet << " in " << workbook;
    }
    EXPECT_NE(zip_part(target, "docProps/core.xml").find("<dc:title>" + c.title + "</dc:title>"),
              std::string::npos);
  }
  // The stopped worksheet is the second one given, hence sheet2.xml. The text is looked for in the
  // sheet's own part, so this also expects it to be written there and not only in a shared table
  // of strings.
  if (c.label == std::string("AStopKeepsTheCellsBefore")) {
    const std::string sheet = zip_part(target, "xl/worksheets/sheet2.xml");
    EXPECT_NE(sheet.find(">kept<"), std::string::npos) << sheet;
  }
  // The worksheets as they were.
  EXPECT_EQ(read_bytes_of("A.DAT"), a);
  // This covers the cases that name OTHER.DAT as the target, which the checks by target name above
  // pass over.
  EXPECT_EQ(read_bytes_of("OTHER.DAT"), other);
  EXPECT_EQ(read_bytes_of("STOP.DAT"), stop);
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
  EXPECT_EQ(names_in(tmp_.path()).size(), 0u) << "the temporary files went";
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, XlsxCommand, ::testing::ValuesIn(command_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Called inside EXPECT_EXIT, so the changed library name stays in the child process and needs no
// restoring.
[[noreturn]] void run_without_the_writer() {
  xlsx_writer_library = "libcalcconv-test-none.so.0";
  const command_case c = {"", {"A.DAT"}, "OUT.xlsx", false, false, 0, "", {}, ""};
  run_command(c);
}

// Without the workbook writer's library nothing is read or made; the line
// gives the loader's reason.
TEST(XlsxCommandWithoutTheWriter, IsRefusedWithTheLoadersReason) {
  scratch_dir dir;
  write_bytes_to("A.DAT", wb::bytes(wb::with_records(wb::string_record("A1", "a"))));
  EXPECT_EXIT(run_without_the_writer(), ::testing::ExitedWithCode(1), "");
  const std::string line = read_bytes_of("messages");
  // rfind from position 0 can match only at the start, which makes this a test of the prefix. The
  // loader's own words between it and the ending checked next are left open.
  EXPECT_EQ(line.rfind("calcconv-batch: libcalcconv-test-none.so.0", 0), 0u) << line;
  EXPECT_TRUE(ends_with(line, ": cannot load the library that writes xlsx files (libxlsxwriter)\n"))
      << line;
  EXPECT_FALSE(file_exists("OUT.xlsx"));
}

}  // namespace
