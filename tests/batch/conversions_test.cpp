// The conversions of calcconv-batch in process, each from its file names to
// the end of its run: the settings a call puts on the program-wide state,
// the refusals of its own before any file is written, its warnings, the
// check of to-sheet, the closed standard streams, and the one rule of what a
// worksheet is. Each run in a process of its own, its message lines in
// English in the file "messages".
#include "batch/conversions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "batch/options.h"
#include "conversion/conversion.h"
#include "csv/csv.h"
#include "platform/console_device.h"
#include "platform/standard_handles.h"
#include "services/files.h"
#include "services/process.h"
#include "support/batch_messages.h"
#include "support/scratch_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"
#include "worksheet/worksheet.h"

namespace wb = worksheet_builder;

namespace {

// The working copy takes a view of its name: the names live as long as the
// tests.
const std::string other_copy = "OTHER.BAK";

// The start of calcconv-batch for `call`, as its main makes it, with the
// message lines into the file "messages".
void start_batch(const batch_call& call) { start_batch_in_process(call); }

// Sets the command alone; the other members stay as batch_call starts them, so a test states just
// the options it is about.
batch_call call_of(batch_command command) {
  batch_call call;
  call.command = command;
  return call;
}

// One string record "a" in A1. The bytes are the same at each call, so a test can write them and
// later compare the file with a fresh call.
std::string a_sheet() { return wb::bytes(wb::with_records(wb::string_record("A1", "a"))); }

// The conversions run inside EXPECT_EXIT, in a child process: what they change in the program-wide
// state is gone afterwards, and the test process checks the files they left. Both share the
// scratch folder as current folder, so relative names mean the same file to each.
class BatchConversions : public ::testing::Test {
 protected:
  scratch_dir dir_;  // the current folder

  // Read in the test process once the child has ended. The name is relative, so this works while
  // dir_ is the current folder.
  static std::string messages() { return read_bytes_of("messages"); }
};

// In a process of its own: exits with the count of checks that failed,
// each told on standard output.
int wrong = 0;
// A gtest expectation that fails in the child would not reach the test process, so failures are
// counted here and handed over as the exit code. It goes on after a failure: two wrong checks
// print two lines and end in exit code 2.
void check(bool good, const char* what) {
  if (good) return;
  std::printf("wrong: %s\n", what);
  ++wrong;
}

// ---- the settings of a call -------------------------------------------------

struct settings_case {
  // Becomes the end of the test's name, so it must be unique in its table and hold letters, digits
  // or underscores alone.
  const char* label;
  batch_command command;
  // A plain function pointer, so the lambdas of the table must capture nothing.
  void (*options)(batch_call& call);
  // What the conversions take from it.
  bool utf8, rfc4180, byte_order_mark, lf, find_encoding, tell_encoding, warnings;
};

// gtest finds this by the argument's type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const settings_case& c, std::ostream* os) { *os << c.label; }

// The body of a child process. It must end in exit, because EXPECT_EXIT reports a body that
// returns as a failure.
[[noreturn]] void take_settings(const settings_case& c) {
  batch_call call = call_of(c.command);
  // Before the start, which is where the settings of the call are put on the program-wide state.
  c.options(call);
  start_batch(call);
  // The setting is held twice, in batch and in csv.format, and both must agree with the row.
  check(batch.csv_utf8 == c.utf8 && csv.format.utf8 == c.utf8, "UTF-8");
  check(batch.csv_rfc4180 == c.rfc4180 && csv.format.rfc4180 == c.rfc4180, "RFC 4180");
  // ToCsvExcel and ToSheetExcelHasNoMark set the same three options and differ in this one result:
  // the mark goes with to-csv.
  check(csv.format.byte_order_mark == c.byte_order_mark, "byte order mark");
  check(csv.format.lf == c.lf, "LF");
  check(batch.find_encoding == c.find_encoding, "the encoding found");
  // Needs two things at once: an encoding that had to be found, and verbose.
  // ToCsvVerboseTellsNoEncoding has verbose alone and ToSheetFindsTheEncoding has the finding
  // alone; both expect false.
  check(batch.tell_encoding == c.tell_encoding, "the encoding told");
  check(batch.warnings == c.warnings, "warnings");
  check(host_file_names(), "host paths");
  // The watchers of the warnings are in place for the first conversion.
  check(cell_consumer_in_use() != nullptr, "the cell consumer");
  check(csv.reader.value_watcher != nullptr, "the value watcher");
  check(conversion.data_file_guard != nullptr, "the data file guard");
  std::exit(wrong);
}

// The seven values at the end of each row stand in the order utf8, rfc4180, byte_order_mark, lf,
// find_encoding, tell_encoding, warnings. ToSheetVerboseTellsIt, four times false and then three
// times true, thus finds the encoding, tells it and warns. They are matched by position and all
// are bool, so a field added in the middle would shift them without a compile error.
const settings_case settings_cases[] = {
    {"ToCsvPlain", batch_command::to_csv, [](batch_call&) {}, false, false, false, false, false,
     false, true},
    {"ToCsvExcel", batch_command::to_csv,
     [](batch_call& c) {
       // No command line is parsed here, so the row sets the encoding and the quoting itself
       // beside excel.
       c.excel = true;
       c.encoding = batch_encoding::utf8;
       c.rfc4180 = true;
     },
     true, true, true, false, false, false, true},
    {"ToCsvLfQuiet", batch_command::to_csv,
     [](batch_call& c) {
       // quiet is what turns the last value of this row to false; the other rows leave warnings
       // on.
       c.lf = true;
       c.quiet = true;
     },
     false, false, false, true, false, false, false},
    {"ToCsvVerboseTellsNoEncoding", batch_command::to_csv, [](batch_call& c) { c.verbose = true; },
     false, false, false, false, false, false, true},
    {"ToSheetFindsTheEncoding", batch_command::to_sheet, [](batch_call&) {}, false, false, false,
     false, true, false, true},
    {"ToSheetVerboseTellsIt", batch_command::to_sheet, [](batch_call& c) { c.verbose = true; },
     false, false, false, false, true, true, true},
    {"ToSheetGivenUtf8", batch_command::to_sheet,
     [](batch_call& c) { c.encoding = batch_encoding::utf8; }, true, false, false, false, false,
     false, true},
    {"ToSheetExcelHasNoMark", batch_command::to_sheet,
     [](batch_call& c) {
       c.excel = true;
       c.encoding = batch_encoding::utf8;
       c.rfc4180 = true;
     },
     true, true, false, false, false, false, true},
};

class BatchSettings : public ::testing::TestWithParam<settings_case> {
 protected:
  scratch_dir dir_;  // the current folder
};

TEST_P(BatchSettings, AreTheCallsAndReachTheConversion) {
  // The empty pattern matches whatever the child writes to standard error; the exit code alone
  // decides.
  EXPECT_EXIT(take_settings(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, BatchSettings, ::testing::ValuesIn(settings_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The next conversion of the same run starts from the call's settings, with
// nothing of the one before.
[[noreturn]] void start_again() {
  batch_call call = call_of(batch_command::to_csv);
  // An option that differs from the plain call, so that the check after the reset can tell the
  // call's settings from mere defaults.
  call.lf = true;
  start_batch(call);
  // From here the state is made unlike a fresh start, one item for each check below: a setting the
  // call gave is taken away, one it did not give is added, and traces of a conversion are left. A
  // reset that forgets one of them shows up under its own name.
  csv.format.lf = false;
  csv.format.rfc4180 = true;
  csv.reader.value_watcher = nullptr;
  batch.conversion.cell_seen = true;
  conversion.working_copy_file_name = as_text(other_copy);
  worksheet.scan.row_counter = 7;
  start_conversion_state();
  check(csv.format.lf, "the call's LF");
  check(!csv.format.rfc4180, "no quoting the call did not ask for");
  check(csv.reader.value_watcher != nullptr, "the value watcher again");
  check(!batch.conversion.cell_seen, "no cell seen");
  check(str(conversion.working_copy_file_name) == "working.bak", "working.bak");
  check(worksheet.scan.row_counter == 0, "the worksheet's state");
  std::exit(wrong);
}

TEST(BatchConversionState, StartsEachConversionFromTheCallsSettings) {
  // Lives until the child has ended, since the child writes its "messages" into this folder.
  scratch_dir dir;
  EXPECT_EXIT(start_again(), ::testing::ExitedWithCode(0), "");
}

// ---- what is a worksheet, and an output that exists ------------------------

TEST_F(BatchConversions, AWorksheetIsToldByTheRuleOfTheHeaderScan) {
  write_bytes_to("SHEET.DAT", a_sheet());
  write_bytes_to("TEXT.CSV", "a,b\r\n");
  // Asserted because a folder that was never made would be no worksheet either, and the check on
  // it would pass without testing anything.
  ASSERT_EQ(::mkdir("FOLDER", 0755), 0);
  ASSERT_EQ(::symlink("SHEET.DAT", "LINK.DAT"), 0);
  EXPECT_EXIT(
      {
        start_batch(call_of(batch_command::to_csv));
        // The scan's results of the worksheet being converted stay.
        worksheet.scan.block_offset = 1234;
        check(is_a_worksheet("SHEET.DAT"), "a worksheet");
        check(is_a_worksheet("LINK.DAT"), "a link to one");
        check(!is_a_worksheet("TEXT.CSV"), "a CSV file");
        check(!is_a_worksheet("NOPE.DAT"), "no file");
        check(!is_a_worksheet("FOLDER"), "a folder");
        check(!is_a_worksheet("-"), "the standard input");
        check(worksheet.scan.block_offset == 1234, "the scan's results");
        check(!file_error(), "no message left");
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  // Asking about a missing file or a folder must leave no message line either.
  EXPECT_EQ(messages(), "");
}

TEST_F(BatchConversions, NamesTooLongOrEmptyEndTheRun) {
  // One byte beyond the capacity, the smallest excess there is.
  const std::string long_name(file_name_capacity + 1, 'x');
  // run_once gives 1 for a body that was refused and lets the child go on, so one process can try
  // both names and the file gets both lines in that order.
  EXPECT_EXIT(
      {
        start_batch(call_of(batch_command::to_csv));
        check(run_once([&] { is_a_worksheet(long_name.c_str()); }) == 1, "too long");
        check(run_once([] { take_worksheet_name(""); }) == 1, "empty");
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  // The line names it as far as a message's file is named.
  EXPECT_EQ(messages(), "calcconv-batch: " + long_name.substr(0, console_subject_capacity) +
                            ": the name is too long\n"
                            "calcconv-batch: '': no such file\n");
}

TEST_F(BatchConversions, AnOutputThatExistsIsKeptOnlyWithNoClobber) {
  write_bytes_to("OUT.CSV", "old");
  // The name exists though its target does not. A test that follows the link would find nothing
  // there and let the output through.
  ASSERT_EQ(::symlink("NOWHERE", "DANGLING.CSV"), 0);
  // OUT.CSV is tried twice, before and after no_clobber is set, so the option alone makes the
  // difference between 0 and 1.
  EXPECT_EXIT(
      {
        start_batch(call_of(batch_command::to_csv));
        check(run_once([] { refuse_existing_output("OUT.CSV"); }) == 0, "without --no-clobber");
        batch.no_clobber = true;
        check(run_once([] { refuse_existing_output("NEW.CSV"); }) == 0, "a free name");
        check(run_once([] { refuse_existing_output("-"); }) == 0, "the standard output");
        check(run_once([] { refuse_existing_output("OUT.CSV"); }) == 1, "a file");
        check(run_once([] { refuse_existing_output("DANGLING.CSV"); }) == 1, "a dangling link");
        std::exit(wrong);
      },
      ::testing::ExitedWithCode(0), "");
  // Two lines for five tries: the three names that were let through say nothing.
  EXPECT_EQ(messages(),
            "calcconv-batch: OUT.CSV: the output file exists; kept as it is (--no-clobber)\n"
            "calcconv-batch: DANGLING.CSV: the output file exists; kept as it is (--no-clobber)\n");
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "old");
}

// ---- the closed standard streams ------------------------------------------

struct closed_case {
  const char* label;
  // 0 is standard input, 1 is standard output.
  int closed;  // the descriptor closed at the start
  batch_command command;
  std::vector<const char*> files;
  // Null for a call without a folder. With one, each name in files is an input.
  const char* folder;
  int exit_code;
  std::string messages;
};

void PrintTo(const closed_case& c, std::ostream* os) { *os << c.label; }

// What "-" stands for depends on its place and on the folder. {"SHEET.DAT", "-"} of to-csv writes
// to standard output, so closing 1 is refused; the same list with the folder "out" reads both
// names, so closing 0 is refused. The two rows with an open stream close the other one, which
// catches a check that looks at the wrong descriptor.
const closed_case closed_cases[] = {
    {"ToSheetReadsAClosedInput",
     0,
     batch_command::to_sheet,
     {"-", "SHEET.DAT"},
     nullptr,
     1,
     "calcconv-batch: -: standard input is closed\n"},
    {"ToCsvReadsAClosedInput",
     0,
     batch_command::to_csv,
     {"-", "OUT.CSV"},
     nullptr,
     1,
     "calcconv-batch: -: standard input is closed\n"},
    {"ToCsvWritesAClosedOutput",
     1,
     batch_command::to_csv,
     {"SHEET.DAT", "-"},
     nullptr,
     1,
     "calcconv-batch: -: standard output is closed\n"},
    {"ToCsvOfAFolderReadsEveryDash",
     0,
     batch_command::to_csv,
     {"SHEET.DAT", "-"},
     "out",
     1,
     "calcconv-batch: -: standard input is closed\n"},
    {"AnOpenInputIsTaken", 1, batch_command::to_sheet, {"-", "SHEET.DAT"}, nullptr, 0, ""},
    {"AnOpenOutputIsTaken", 0, batch_command::to_csv, {"SHEET.DAT", "-"}, nullptr, 0, ""},
    {"NoDashNoRefusal", 0, batch_command::info, {"SHEET.DAT"}, nullptr, 0, ""},
};

class ClosedStandardStreams : public ::testing::TestWithParam<closed_case> {
 protected:
  scratch_dir dir_;
};

TEST_P(ClosedStandardStreams, AreRefusedWhereTheCallUsesThem) {
  const closed_case& c = GetParam();
  // Closed in the child, so the test process keeps its own streams. The handles are opened again
  // before start_batch, because a new file gets the lowest free descriptor: "messages" could
  // otherwise become standard input or output. A refusal ends the child with 1; exit code 0 means
  // that the refusing call returned.
  EXPECT_EXIT(
      {
        ::close(c.closed);
        open_closed_standard_handles();
        batch_call call = call_of(c.command);
        call.files = c.files;
        call.folder = c.folder;
        start_batch(call);
        refuse_closed_standard_streams(call);
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.exit_code), "");
  EXPECT_EQ(read_bytes_of("messages"), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Calls, ClosedStandardStreams, ::testing::ValuesIn(closed_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- to-csv and to-sheet: their own refusals ------------------------------

struct refusal_case {
  const char* label;
  batch_command command;
  std::vector<const char*> files;  // as convert_to_csv or convert_to_sheet takes them
  void (*options)(batch_call& call);
  // Without the program's name in front and the line end, which the test adds.
  std::string message;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.label; }

// For to-csv the files are the worksheet and then the output, for to-sheet the data file and then
// the worksheet. "./SHEET.DAT" and "SHEET.DAT" differ as text yet are one file, so comparing the
// names would not be enough. EMPTY.CSV has bytes, ",,", but its three fields are empty, and that
// counts as holding no value.
const refusal_case refusal_cases[] = {
    {"ToCsvOneFileUnderBothNames",
     batch_command::to_csv,
     {"SHEET.DAT", "./SHEET.DAT"},
     [](batch_call&) {},
     "./SHEET.DAT: the output file and the worksheet are the same file"},
    {"ToCsvAWorksheetAsItsOutput",
     batch_command::to_csv,
     {"SHEET.DAT", "OTHER.DAT"},
     [](batch_call&) {},
     "OTHER.DAT: the output file is a worksheet; it is not written over"},
    {"ToCsvAnOutputThatExists",
     batch_command::to_csv,
     {"SHEET.DAT", "OLD.CSV"},
     [](batch_call& c) { c.no_clobber = true; },
     "OLD.CSV: the output file exists; kept as it is (--no-clobber)"},
    {"ToCsvAnEmptyName",
     batch_command::to_csv,
     {"", "NEW.CSV"},
     [](batch_call&) {},
     "'': no such file"},
    {"ToSheetTheWorkingCopyIsTheWorksheet",
     batch_command::to_sheet,
     {"DATA.CSV", "SHEET.DAT"},
     [](batch_call& c) { c.backup = "./SHEET.DAT"; },
     "./SHEET.DAT: the working copy would be the worksheet itself; nothing is written"},
    {"ToSheetTheWorkingCopyIsTheDataFile",
     batch_command::to_sheet,
     {"DATA.CSV", "SHEET.DAT"},
     [](batch_call& c) { c.backup = "DATA.CSV"; },
     "DATA.CSV: the working copy would be the data file; nothing is written"},
    {"ToSheetTheWorkingCopyASymlink",
     batch_command::to_sheet,
     {"DATA.CSV", "SHEET.DAT"},
     [](batch_call& c) { c.backup = "LINK.BAK"; },
     "LINK.BAK: the backup is a symlink or no regular file; nothing is changed"},
    {"ToSheetTheWorkingCopyAFolder",
     batch_command::to_sheet,
     {"DATA.CSV", "SHEET.DAT"},
     [](batch_call& c) { c.backup = "FOLDER"; },
     "FOLDER: the backup is a symlink or no regular file; nothing is changed"},
    {"ToSheetAnEmptyDataFile",
     batch_command::to_sheet,
     {"EMPTY.CSV", "SHEET.DAT"},
     [](batch_call&) {},
     "EMPTY.CSV: the data file holds no value; nothing is changed (--allow-empty writes it)"},
    {"ToSheetAWorksheetAsTheDataFile",
     batch_command::to_sheet,
     {"OTHER.DAT", "SHEET.DAT"},
     [](batch_call&) {},
     "OTHER.DAT: the data file is a worksheet; it is not converted"},
};

class BatchRefusals : public ::testing::TestWithParam<refusal_case> {
 protected:
  scratch_dir dir_;
};

// Refused before anything is written: one line, exit code 1, every file as
// it was and no working copy.
TEST_P(BatchRefusals, ComeBeforeAnyFileIsWritten) {
  const refusal_case& c = GetParam();
  // Another cell and value than in SHEET.DAT, so that one worksheet written over the other would
  // be noticed.
  const std::string other = wb::bytes(wb::with_records(wb::string_record("B2", "other")));
  // Kept to compare with after the run. TARGET is among them because a write through LINK.BAK
  // would land there.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"SHEET.DAT", a_sheet()}, {"OTHER.DAT", other},       {"DATA.CSV", "x,y\r\n"},
      {"EMPTY.CSV", ",,\r\n"},  {"OLD.CSV", "old,csv\r\n"}, {"TARGET", "a link's target"}};
  for (const auto& [name, bytes] : files) write_bytes_to(name, bytes);
  ASSERT_EQ(::symlink("TARGET", "LINK.BAK"), 0);
  ASSERT_EQ(::mkdir("FOLDER", 0755), 0);
  // convert_to_csv ends the process itself, so convert_to_sheet below it is reached for to-sheet
  // alone.
  EXPECT_EXIT(
      {
        batch_call call = call_of(c.command);
        c.options(call);
        start_batch(call);
        if (c.command == batch_command::to_csv) convert_to_csv(c.files[0], c.files[1]);
        convert_to_sheet(c.files[0], c.files[1]);
      },
      ::testing::ExitedWithCode(1), "");
  // Compared as a whole, so a second message line would fail the test too.
  EXPECT_EQ(read_bytes_of("messages"), "calcconv-batch: " + c.message + "\n");
  for (const auto& [name, bytes] : files) EXPECT_EQ(read_bytes_of(name), bytes) << name;
  EXPECT_FALSE(file_exists("working.bak"));
  // The output named beside the empty worksheet name: the refusal must come before it is created.
  EXPECT_FALSE(file_exists("NEW.CSV"));
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
}

INSTANTIATE_TEST_SUITE_P(Calls, BatchRefusals, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- to-csv and to-sheet: the warnings and the check -----------------------

// A value cut and a record out of order are told with their cell, the exit
// code stays 0; --quiet tells neither.
TEST_F(BatchConversions, ToCsvWarnsAboutCutValuesAndRecordsOutOfOrder) {
  // B1 stands before A1, which is out of order within the row, and the value of C2 has 90 bytes,
  // ten more than are written.
  write_bytes_to(
      "SHEET.DAT",
      wb::bytes(wb::with_records(wb::string_record("B1", "b") + wb::string_record("A1", "a") +
                                 wb::string_record("C2", std::string(90, 'v')))));
  // Both rounds use one folder. The second writes OUT.CSV over that of the first, and it expects
  // an empty "messages", so each start must begin that file anew.
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with warnings");
    EXPECT_EXIT(
        {
          batch_call call = call_of(batch_command::to_csv);
          call.quiet = quiet;
          start_batch(call);
          convert_to_csv("SHEET.DAT", "OUT.CSV");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(messages(),
              quiet ? ""
                    : "calcconv-batch: SHEET.DAT: row 1, column 1: record out of order; written "
                      "after the value before it\n"
                      "calcconv-batch: SHEET.DAT: row 2, column 3: value longer than 80 bytes; "
                      "cut\n");
    // B1 gives the comma for the empty column 1 and then "b"; A1 comes too late for its place, so
    // "a" follows directly, giving ",ba". Row 2 has two commas before column 3 and 80 of the 90
    // bytes. The file is the same in both rounds: quiet drops the lines, not the cutting.
    EXPECT_EQ(read_bytes_of("OUT.CSV"), ",ba\r\n,," + std::string(80, 'v'));
  }
}

// to-sheet --check: the line of what it would write; nothing written, no
// working copy, no lock.
TEST_F(BatchConversions, ToSheetCheckTellsWhatItWouldWriteAndWritesNothing) {
  write_bytes_to("SHEET.DAT", a_sheet());
  // Three values, x, y and z, which are the "3 cells" of the line expected below.
  write_bytes_to("DATA.CSV", "x,y\r\nz\r\n");
  EXPECT_EXIT(
      {
        batch_call call = call_of(batch_command::to_sheet);
        call.check = true;
        start_batch(call);
        convert_to_sheet("DATA.CSV", "SHEET.DAT");
      },
      ::testing::ExitedWithCode(0), "");
  const std::string line = messages();
  // rfind from position 0 is a test for the beginning of the line; the sizes after it are left
  // open.
  EXPECT_EQ(line.rfind("calcconv-batch: SHEET.DAT: would write 3 cells: data block of ", 0), 0u)
      << line;
  EXPECT_EQ(read_bytes_of("SHEET.DAT"), a_sheet());
  EXPECT_FALSE(file_exists("working.bak"));
  EXPECT_EQ(hidden_names_in("."), "") << "no stray file";
}

// The encoding found from the data file's bytes, told with --verbose.
TEST_F(BatchConversions, ToSheetTellsTheEncodingItFound) {
  struct encoding_case {
    std::string data;
    std::string line;
  };
  // The first ends, read as Shift-JIS, in 8A followed by a carriage return, which is no character,
  // so UTF-8 remains. In the second, C3 and A9 are also single-byte characters of Shift-JIS; where
  // both readings hold, Shift-JIS is taken and the line names the option for the other. The last
  // begins with 83, which cannot start a character in UTF-8.
  const encoding_case cases[] = {
      // 売上 in UTF-8, which is no Shift-JIS.
      {"\xe5\xa3\xb2\xe4\xb8\x8a\r\n", "calcconv-batch: DATA.CSV: read as UTF-8\n"},
      {"caf\xc3\xa9\r\n",
       "calcconv-batch: DATA.CSV: read as Shift-JIS; it is valid UTF-8 too: --encoding=utf8 reads "
       "it as UTF-8\n"},
      {"\xef\xbb\xbfx\r\n", "calcconv-batch: DATA.CSV: read as UTF-8 (byte order mark)\n"},
      {"\x83\x74\x83\x40\x83\x43\x83\x8b\r\n", "calcconv-batch: DATA.CSV: read as Shift-JIS\n"},
  };
  // The worksheet is written anew for each case, since the conversion before it has changed it.
  for (const encoding_case& c : cases) {
    SCOPED_TRACE(c.line);
    write_bytes_to("SHEET.DAT", a_sheet());
    write_bytes_to("DATA.CSV", c.data);
    EXPECT_EXIT(
        {
          ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), 1);  // the echo of --verbose
          batch_call call = call_of(batch_command::to_sheet);
          call.verbose = true;
          start_batch(call);
          convert_to_sheet("DATA.CSV", "SHEET.DAT");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(messages(), c.line);
  }
}

}  // namespace
