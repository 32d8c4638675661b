// calcconv-batch takes file names as the shell hands them over: any length,
// any folder, exactly as spelt; "-" for the standard streams; "--" before a
// name that starts with "-". Each case runs the real program in a fresh
// folder and looks at its exit code, its messages and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// Each test's worksheet: its records between a head and a tail of its own.
constexpr auto sheet = wb::with_records;

// Two text records set diagonally, A1 and B2, so that a conversion has to show both the row break
// and the empty column in front of B2. Nearly all inputs of to-csv and targets of to-sheet in the
// table are these bytes.
const std::string worksheet_bytes =
    wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("B2", "b")));
// What to-csv makes of worksheet_bytes: row 1 is "a" alone, and row 2 has an empty field for
// column A before "b". CR LF stands between the rows and none follows the last one, which is why
// the od cases end at "b".
const std::string csv_bytes = "a\r\n,b";
// One row of two values, which to-sheet puts into A1 and B1.
const std::string data_bytes = "x,y\r\n";
// The sheet after to-sheet with data_bytes. It has no B2 although worksheet_bytes had one: the
// data takes the place of all the old records and is not merged with them.
const std::string rewritten_bytes =
    wb::bytes(sheet(wb::string_record("A1", "x") + wb::string_record("B1", "y")));

// Serves both ways: as a file to make before the run and as a file expected after it.
struct file_spec {
  std::string path;  // relative to the test folder
  std::string bytes;
  // Counts only when the file is made. The check after the run compares the bytes and not the
  // mode, so a mode given in `after` has no effect.
  mode_t mode = 0644;
};

// The table fills this by position, so a new field in the middle shifts the values of every case.
// `after` and `absent` have defaults and may be left off the end of an entry.
struct name_case {
  const char* label;
  // Each is made by one mkdir that makes no parents, so a nested folder must come after the one
  // that holds it.
  std::vector<std::string> folders;  // made first, in this order
  // Written after the folders are made; a path such as "in/SHEET.DAT" needs "in" among them.
  std::vector<file_spec> files;
  // Changes only how the command's own relative names resolve. The paths in files, after and
  // absent still count from the test folder: run from "work", the output ../SAMPLE.CSV is looked
  // for as SAMPLE.CSV.
  std::string run_from;  // a folder of the test folder; "" for itself
  // The command line for /bin/sh: $BATCH is the program, $TOP the test
  // folder.
  std::string command;
  // The shell's exit code, which for a pipeline is that of its last command. A refused call piped
  // into head is therefore expected to give 0, and its refusal shows in `out` instead.
  int exit_code;
  std::string err;  // "$TOP" stands for the test folder
  // Also holds the messages where the command sends 2>&1 into a pipe. In the od cases "\\r" is a
  // backslash and an r as od prints them, and tr has squeezed od's padding to single spaces.
  std::string out;
  std::vector<file_spec> after = {};  // files as they must be afterwards
  // Names that must not exist after the run: an output of a refused call, a backup of a sheet left
  // alone, or a file really called "-" where the streams were meant.
  std::vector<std::string> absent = {};
};

// Fills in each "$TOP" of an expected text. The search starts again from the front after each
// replacement, so `top` must not contain "$TOP" itself, or the loop would not end.
std::string with_top(std::string text, const std::string& top) {
  for (std::size_t at; (at = text.find("$TOP")) != std::string::npos;) text.replace(at, 4, top);
  return text;
}

// A failing case is reported by its name.
void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

class BatchNames : public testing::TestWithParam<name_case> {};

TEST_P(BatchNames, AreTakenAsTheShellGivesThem) {
  const name_case& c = GetParam();
  temp_dir dir;
  // ASSERT ends the case here, since without its folders the later checks would fail for a
  // misleading reason.
  for (const std::string& f : c.folders) ASSERT_EQ(::mkdir(dir.file(f).c_str(), 0755), 0) << f;
  for (const file_spec& f : c.files) {
    // The bytes go in before the mode is set, because a file already at 0444 could not be opened
    // for writing by an ordinary user. chmod also sets the mode exactly, whatever the umask.
    write_bytes_to(dir.file(f.path), f.bytes);
    ::chmod(dir.file(f.path).c_str(), f.mode);
  }
  const std::string folder = c.run_from.empty() ? dir.path() : dir.file(c.run_from);
  // TOP is set inside the shell, in single quotes so that spaces in the path do no harm; a path
  // with a single quote would break the command. The assignment ends with ";", so the exit code is
  // that of the case's command.
  batch_result r = run_in(folder, {"/bin/sh", "-c", "TOP='" + dir.path() + "'; " + c.command});
  EXPECT_EQ(r.exit_code, c.exit_code);
  // The whole text must match, so an unexpected warning fails even a case that exits with 0.
  EXPECT_EQ(r.err, with_top(c.err, dir.path()));
  EXPECT_EQ(r.out, c.out);
  // These are EXPECT checks, so one wrong file does not hide the state of the others.
  for (const file_spec& f : c.after) {
    EXPECT_TRUE(file_exists(dir.file(f.path))) << f.path;
    EXPECT_EQ(read_bytes_of(dir.file(f.path)), f.bytes) << f.path;
  }
  for (const std::string& f : c.absent) EXPECT_FALSE(file_exists(dir.file(f))) << f;
}

// Long, yet within the 255 bytes Linux file systems commonly allow for one name: "sales-" and
// ".worksheet" around it make 6 + 200 + 10 = 216. It is defined above the table because strings at
// this level are built in the order they stand, and the table's entries are joined from it.
const std::string long_stem(200, 'w');

// Expected messages are in Japanese, except where the command sets LC_ALL=C.UTF-8 to get English
// option errors. Escapes work on two levels: "\\033" reaches the shell's printf as text and
// becomes the byte there, while "\302" is already the byte in the C++ string. An octal escape
// stops after three digits, so "\2332J" is one byte and then "2J"; a hex escape would go on into a
// following hex digit. A to-sheet run that changes the sheet without --backup is expected to leave
// the earlier bytes in working.bak.
const name_case name_cases[] = {
    {"LongNames",
     {},
     {{"sales-" + long_stem + ".worksheet", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv sales-" + long_stem + ".worksheet sample-" + long_stem + ".csv",
     0,
     "",
     "",
     {{"sample-" + long_stem + ".csv", csv_bytes}}},
    {"Utf8Names",
     {},
     {{"売上2024年度.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv 売上2024年度.DAT 売上.csv",
     0,
     "",
     "",
     {{"売上.csv", csv_bytes}}},
    {"NamesThatAreNoUtf8",
     {},
     {{"\xFF\xFE.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv \"$(printf '\\377\\376.DAT')\" OUT.CSV",
     0,
     "",
     "",
     {{"OUT.CSV", csv_bytes}}},
    {"NamesWithSpaces",
     {},
     {{"my sheet .DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv 'my sheet .DAT' 'out file.csv'",
     0,
     "",
     "",
     {{"out file.csv", csv_bytes}}},
    {"AbsolutePaths",
     {"in", "out"},
     {{"in/SHEET.DAT", worksheet_bytes}},
     "",
     "cd /; \"$BATCH\" to-csv \"$TOP/in/SHEET.DAT\" \"$TOP/out/SHEET.CSV\"",
     0,
     "",
     "",
     {{"out/SHEET.CSV", csv_bytes}}},
    {"FoldersAboveByDotDot",
     {"old-worksheets", "work"},
     {{"old-worksheets/SAMPLE.DAT", worksheet_bytes}},
     "work",
     "\"$BATCH\" to-csv ../old-worksheets/SAMPLE.DAT ../SAMPLE.CSV",
     0,
     "",
     "",
     {{"SAMPLE.CSV", csv_bytes}}},
    {"LongNamesOfToSheet",
     {},
     {{"data-" + long_stem + ".csv", data_bytes}, {"sheet-" + long_stem + ".dat", worksheet_bytes}},
     "",
     "\"$BATCH\" to-sheet data-" + long_stem + ".csv sheet-" + long_stem + ".dat --backup old-" +
         long_stem + ".bak",
     0,
     "",
     "",
     {{"sheet-" + long_stem + ".dat", rewritten_bytes},
      {"old-" + long_stem + ".bak", worksheet_bytes}}},
    {"NamesMatchExactly",
     {},
     {{"Sheet.Dat", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT OUT.CSV",
     1,
     "calcconv-batch: SHEET.DAT: ファイルが有りません。\n",
     "",
     {},
     {"OUT.CSV"}},
    {"ReadOnlyWorksheetOfToCsv",
     {},
     {{"RO.DAT", worksheet_bytes, 0444}},
     "",
     "\"$BATCH\" to-csv RO.DAT OUT.CSV",
     0,
     "",
     "",
     {{"RO.DAT", worksheet_bytes}, {"OUT.CSV", csv_bytes}}},
    {"ReadOnlyCsvFileOfToSheet",
     {},
     {{"DATA.CSV", data_bytes, 0444}, {"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-sheet DATA.CSV SHEET.DAT",
     0,
     "",
     "",
     {{"SHEET.DAT", rewritten_bytes}, {"working.bak", worksheet_bytes}}},
    {"ReadOnlyWorksheetOfToSheetIsRefused",
     {},
     {{"DATA.CSV", data_bytes}, {"SHEET.DAT", worksheet_bytes, 0444}},
     "",
     "\"$BATCH\" to-sheet DATA.CSV SHEET.DAT",
     1,
     "calcconv-batch: SHEET.DAT: 読み込み専用のファイルです。書き込めません。\n",
     "",
     {{"SHEET.DAT", worksheet_bytes}}},
    {"MissingFolderOfTheWorksheet",
     {},
     {},
     "",
     "\"$BATCH\" to-csv NODIR/SHEET.DAT OUT.CSV",
     1,
     "calcconv-batch: NODIR/SHEET.DAT: パス名が誤りです。\n",
     "",
     {},
     {"OUT.CSV"}},
    {"MissingFolderOfTheCsvFile",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT NODIR/OUT.CSV",
     1,
     "calcconv-batch: NODIR/OUT.CSV: パス名が誤りです。\n",
     "",
     {},
     {"NODIR"}},
    {"AFolderAsTheWorksheet",
     {"SUB"},
     {},
     "",
     "\"$BATCH\" to-csv SUB OUT.CSV",
     1,
     "calcconv-batch: SUB: フォルダです。\n",
     "",
     {},
     {"OUT.CSV"}},
    {"AFolderAsTheCsvFile",
     {"SUB"},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT SUB",
     1,
     "calcconv-batch: SUB: ファイルの生成に異常が有ります。\n",
     "",
     {}},
    {"DashIsStandardOutputForToCsv",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT - | od -An -c | tr -s ' '",
     0,
     "",
     " a \\r \\n , b\n",
     {},
     {"-"}},
    {"DashIsStandardInputForToSheet",
     {},
     {{"DATA.CSV", data_bytes}, {"SHEET.DAT", worksheet_bytes}},
     "",
     "cat DATA.CSV | \"$BATCH\" to-sheet - SHEET.DAT",
     0,
     "",
     "",
     {{"SHEET.DAT", rewritten_bytes}, {"working.bak", worksheet_bytes}},
     {"-"}},
    {"DashAsTheWorksheetOfToCsvReadsStandardInput",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv - - < SHEET.DAT | od -An -c | tr -s ' '",
     0,
     "",
     " a \\r \\n , b\n",
     {},
     {"-"}},
    {"EmptyStandardInputForToSheetIsRefused",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-sheet - SHEET.DAT < /dev/null",
     1,
     "calcconv-batch: -: "
     "データファイルに値がありません。何も変更しません（--allow-empty で書き込みます）。\n",
     "",
     {{"SHEET.DAT", worksheet_bytes}},
     {"working.bak"}},
    {"EmptyStandardInputForToSheetGivesNoCellsWhenAllowed",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-sheet --allow-empty - SHEET.DAT < /dev/null",
     0,
     "",
     "",
     {{"SHEET.DAT", wb::bytes(sheet(""))}}},
    // A "-" whose stream was closed when the program started is refused
    // before any file is touched; a closed stream not named is no matter.
    {"ClosedStandardInputAsTheDataFileIsRefused",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-sheet - SHEET.DAT <&-",
     1,
     "calcconv-batch: -: 標準入力が閉じられています。\n",
     "",
     {{"SHEET.DAT", worksheet_bytes}},
     {"working.bak"}},
    {"ClosedStandardInputAsTheWorksheetOfToCsvIsRefused",
     {},
     {{"OUT.CSV", "older"}},
     "",
     "\"$BATCH\" to-csv - OUT.CSV <&-",
     1,
     "calcconv-batch: -: 標準入力が閉じられています。\n",
     "",
     {{"OUT.CSV", "older"}}},
    {"ClosedStandardInputAsAWorksheetOfToXlsxIsRefused",
     {},
     {},
     "",
     "\"$BATCH\" to-xlsx - BOOK.XLSX <&-",
     1,
     "calcconv-batch: -: 標準入力が閉じられています。\n",
     "",
     {},
     {"BOOK.XLSX"}},
    {"ClosedStandardOutputAsTheCsvFileIsRefused",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT - >&-",
     1,
     "calcconv-batch: -: 標準出力が閉じられています。\n",
     "",
     {{"SHEET.DAT", worksheet_bytes}}},
    {"ClosedStandardInputNotNamedIsNoMatter",
     {},
     {{"SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv SHEET.DAT - <&- | od -An -c | tr -s ' '",
     0,
     "",
     " a \\r \\n , b\n",
     {}},
    {"NamesAfterDoubleDashMayStartWithDash",
     {},
     {{"-SHEET.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv -- -SHEET.DAT --OUT.CSV",
     0,
     "",
     "",
     {{"--OUT.CSV", csv_bytes}}},
    {"ANameStartingWithDashIsAnOptionBeforeDoubleDash",
     {},
     {{"-SHEET.DAT", worksheet_bytes}},
     "",
     "LC_ALL=C.UTF-8 \"$BATCH\" to-csv -SHEET.DAT OUT.CSV 2>&1 | head -n 1",
     0,
     "",
     "calcconv-batch: invalid option -- 'S'\n",
     {},
     {"OUT.CSV"}},
    {"ControlBytesInAWrongCallReachNoTerminal",
     {},
     {},
     "",
     "LC_ALL=C.UTF-8 \"$BATCH\" to-csv \"$(printf -- '--\\033]52;c;eA==\\007.DAT')\" 2>&1 | head "
     "-n 1",
     0,
     "",
     "calcconv-batch: unrecognized option '--␛]52;c;eA==␇.DAT'\n",
     {}},
    {"ControlBytesInANameReachNoTerminal",
     {},
     {},
     "",
     "\"$BATCH\" to-csv \"$(printf 'A\\033]52;c;eA==\\007.DAT')\" OUT.CSV",
     1,
     "calcconv-batch: A␛]52;c;eA==␇.DAT: ファイルが有りません。\n",
     "",
     {}},
    // C1 controls in UTF-8 (U+009B is CSI to many terminals) have no
    // picture: each becomes "?", as a bare byte of no character does.
    {"Utf8C1ControlsInANameReachNoTerminal",
     {},
     {},
     "",
     "\"$BATCH\" to-csv \"$(printf 'A\302\2332J\302\235\302\200\302\237.DAT')\" OUT.CSV",
     1,
     "calcconv-batch: A?2J???.DAT: ファイルが有りません。\n",
     "",
     {}},
    {"Utf8C1ControlsInAWrongCallReachNoTerminal",
     {},
     {},
     "",
     "LC_ALL=C.UTF-8 \"$BATCH\" to-csv \"$(printf -- '--\302\2332J.DAT')\" 2>&1 | head -n 1",
     0,
     "",
     "calcconv-batch: unrecognized option '--?2J.DAT'\n",
     {}},
    {"CharactersNextToC1ControlsAreKept",
     {},
     {{"\xC2\xA0\xC3\x80\xC2\x9F.DAT", worksheet_bytes}},
     "",
     "\"$BATCH\" to-csv \"$(printf '\302\240\303\200\302\237.DAT')\" OUT.CSV 2>&1 >/dev/null; "
     "\"$BATCH\" info --tsv \"$(printf '\302\240\303\200\302\237.DAT')\" | cut -f 1,2",
     0,
     "",
     "file\tworksheet\n\u00A0\u00C0?.DAT\tyes\n",
     {{"OUT.CSV", csv_bytes}}},
};

// Gives each entry a test of its own, such as
// Table/BatchNames.AreTakenAsTheShellGivesThem/LongNames, which can be picked out with
// --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Table, BatchNames, testing::ValuesIn(name_cases),
                         [](const testing::TestParamInfo<name_case>& info) {
                           // GoogleTest takes only letters, digits and underscores here and wants
                           // each name once, so a new label must be unique and without spaces or
                           // dashes.
                           return std::string(info.param.label);
                         });

}  // namespace
