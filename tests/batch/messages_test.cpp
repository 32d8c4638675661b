// calcconv-batch's message lines: one line for each failure, naming its
// file, in English on every locale but a Japanese one, in the interactive
// program's Japanese on a Japanese one (UTF-8 or Shift-JIS).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

// Bytes of a worksheet file that holds the given records; callers make them with wb::string_record
// and join several with +.
std::string sheet(const std::string& records) { return wb::bytes(wb::with_records(records)); }
std::string good_sheet() { return sheet(wb::string_record("A1", "a")); }
// Has the same single record as good_sheet() and differs in its tag alone, so the format error
// that the cases expect comes from the tag.
std::string not_a_sheet() {
  wb::worksheet w = wb::with_records(wb::string_record("A1", "a"));
  w.tag = "";
  return wb::bytes(w);
}

struct file_spec {
  std::string name;
  std::string bytes;
  // Set by chmod once the bytes are in place, so a case can ask for a file that nobody may write,
  // such as 0444.
  mode_t mode = 0644;
};

// One call of the program and all that it must show. The label serves twice: as the name of the
// GoogleTest case, and as the key by which AreShiftJisOnAShiftJisLocale picks its rows.
struct line_case {
  const char* label;
  std::vector<file_spec> files;
  // The arguments after the program's name. File names in them are relative to the test's
  // temporary folder, so the expected lines can hold them as they stand.
  std::vector<std::string> call;
  int exit_code;
  std::vector<std::string> english;    // the lines on standard error, each after "calcconv-batch: "
  std::vector<std::string> japanese;   // the same on a Japanese locale
  // Compared exactly, so a row that leaves this out also checks that nothing reaches standard
  // output.
  std::string out = "";                // standard output, in both
  // Null means the same output as in English. An empty string would instead demand that a Japanese
  // locale print nothing.
  const char* japanese_out = nullptr;  // standard output on a Japanese locale, where it differs
};

// One row more than the 999 that fit: 999 empty rows, then "z" in row 1000.
std::string many_rows() {
  std::string rows;
  for (int i = 0; i < 999; ++i) rows += "\r\n";
  return rows + "z\r\n";
}

// Failures and mere notices share the table: exit code 1 with a line is a failure, 0 with a line a
// notice, as for the cut values. The inputs sit just past a limit or at a telling place. 81 bytes
// in B3 are one more than 80 and give "row 3, column 2". In "c,,café" the empty field counts, so
// the value at fault is field 3 of record 2. With -d, A.DAT and a.dat clash although their names
// differ in case, and the summary line then counts one file converted and one failed.
const line_case line_cases[] = {
    // to-csv
    {"ToCsvMissingWorksheet",
     {},
     {"to-csv", "NOPE.DAT", "OUT.CSV"},
     1,
     {"NOPE.DAT: no such file"},
     {"NOPE.DAT: ファイルが有りません。"}},
    {"ToCsvEmptyName",
     {},
     {"to-csv", "", "OUT.CSV"},
     1,
     {"'': no such file"},
     {"'': ファイルが有りません。"}},
    {"ToCsvNotAWorksheet",
     {{"SHEET.DAT", not_a_sheet()}},
     {"to-csv", "SHEET.DAT", "OUT.CSV"},
     1,
     {"SHEET.DAT: not a worksheet (its format is wrong)"},
     {"SHEET.DAT: ミドリスコープのファイルの形式が誤りです。"}},
    {"ToCsvUnreadableReference",
     {{"SHEET.DAT", sheet(wb::string_record("A1", "a") + wb::string_record("ABCD1", "b"))}},
     {"to-csv", "SHEET.DAT", "OUT.CSV"},
     1,
     {"SHEET.DAT: cannot read the column of a cell reference; stopped"},
     {"SHEET.DAT: 列の範囲の読み取りに失敗しましたので  中止します"}},
    {"ToCsvMissingFolder",
     {{"SHEET.DAT", good_sheet()}},
     {"to-csv", "SHEET.DAT", "NODIR/OUT.CSV"},
     1,
     {"NODIR/OUT.CSV: no such folder, or the path is too long"},
     {"NODIR/OUT.CSV: パス名が誤りです。"}},
    {"ToCsvOutputIsAWorksheet",
     {{"A.DAT", good_sheet()}, {"B.DAT", good_sheet()}},
     {"to-csv", "A.DAT", "B.DAT"},
     1,
     {"B.DAT: the output file is a worksheet; it is not written over"},
     {"B.DAT: 出力ファイルはミドリスコープのファイルです。上書きしません。"}},
    {"ToCsvValueCut",
     {{"SHEET.DAT", sheet(wb::string_record("B3", std::string(81, 'x')))}},
     {"to-csv", "SHEET.DAT", "OUT.CSV"},
     0,
     {"SHEET.DAT: row 3, column 2: value longer than 80 bytes; cut"},
     {"SHEET.DAT: 3行目2列目の値は80バイトを超えるので切りました。"}},
    {"ToCsvFolderSameOutputTwice",
     {{"A.DAT", good_sheet()}},
     {"to-csv", "-d", "out", "A.DAT", "A.DAT"},
     1,
     {"A.DAT: its output would have the name of the one before; not converted",
      "1 file converted, 1 failed"},
     {"A.DAT: 出力ファイルの名前が前のファイルと同じになるので変換しません。",
      "1個のファイルを変換しました。失敗は1個です。"}},
    {"ToCsvNoClobber",
     {{"A.DAT", good_sheet()}, {"OUT.CSV", "old"}},
     {"--no-clobber", "to-csv", "A.DAT", "OUT.CSV"},
     1,
     {"OUT.CSV: the output file exists; kept as it is (--no-clobber)"},
     {"OUT.CSV: 出力ファイルが有りますので、そのままにします（--no-clobber）。"}},
    {"ToCsvFolderCaseClash",
     {{"A.DAT", good_sheet()}, {"a.dat", good_sheet()}},
     {"to-csv", "-d", "out", "A.DAT", "a.dat"},
     1,
     {"a.dat: its output would have the name of the one before; not converted",
      "1 file converted, 1 failed"},
     {"a.dat: 出力ファイルの名前が前のファイルと同じになるので変換しません。",
      "1個のファイルを変換しました。失敗は1個です。"}},
    // to-sheet
    {"ToSheetMissingDataFile",
     {{"SHEET.DAT", good_sheet()}},
     {"to-sheet", "NOPE.CSV", "SHEET.DAT"},
     1,
     {"NOPE.CSV: no such file"},
     {"NOPE.CSV: ファイルが有りません。"}},
    {"ToSheetMissingWorksheet",
     {{"DATA.CSV", "a"}},
     {"to-sheet", "DATA.CSV", "NOPE.DAT"},
     1,
     {"NOPE.DAT: no such file"},
     {"NOPE.DAT: ファイルが有りません。"}},
    {"ToSheetReadOnlyWorksheet",
     {{"DATA.CSV", "a"}, {"SHEET.DAT", good_sheet(), 0444}},
     {"to-sheet", "DATA.CSV", "SHEET.DAT"},
     1,
     {"SHEET.DAT: is read-only; it cannot be written"},
     {"SHEET.DAT: 読み込み専用のファイルです。書き込めません。"}},
    {"ToSheetDataFileIsAWorksheet",
     {{"A.DAT", good_sheet()}, {"B.DAT", good_sheet()}},
     {"to-sheet", "A.DAT", "B.DAT"},
     1,
     {"A.DAT: the data file is a worksheet; it is not converted"},
     {"A.DAT: データファイルはミドリスコープのファイルです。変換しません。"}},
    {"ToSheetOneFileTwice",
     {{"SHEET.DAT", good_sheet()}},
     {"to-sheet", "SHEET.DAT", "SHEET.DAT"},
     1,
     {"SHEET.DAT: the data file and the worksheet are the same file"},
     {"SHEET.DAT: データファイルとミドリスコープのファイルが同じです。"}},
    {"ToSheetNoShiftJisForm",
     {{"DATA.CSV", "a,b\r\nc,,caf\xC3\xA9\r\n"}, {"SHEET.DAT", good_sheet()}},
     {"--utf8", "to-sheet", "DATA.CSV", "SHEET.DAT"},
     1,
     {"DATA.CSV: record 2, field 3: value has no Shift-JIS form"},
     {"DATA.CSV: データファイルの2行目3列目の値はシフトJISに変換できません。"}},
    {"ToSheetQuoteNotClosed",
     {{"DATA.CSV", "a,\"b\r\n"}, {"SHEET.DAT", good_sheet()}},
     {"--rfc4180", "to-sheet", "DATA.CSV", "SHEET.DAT"},
     1,
     {"DATA.CSV: record 1, field 2: quote not closed"},
     {"DATA.CSV: データファイルの1行目2列目の引用符が閉じていません。"}},
    {"ToSheetTooManyRows",
     {{"DATA.CSV", many_rows()}, {"SHEET.DAT", good_sheet()}},
     {"to-sheet", "DATA.CSV", "SHEET.DAT"},
     1,
     {"DATA.CSV: the data file has more than 999 rows"},
     {"DATA.CSV: データファイルの行が999を超えています。"}},
    {"ToSheetWorkingCopyInAMissingFolder",
     {{"DATA.CSV", "a"}, {"SHEET.DAT", good_sheet()}},
     {"to-sheet", "--backup", "nodir/R.BAK", "DATA.CSV", "SHEET.DAT"},
     1,
     {"nodir/R.BAK: cannot make the working copy: no such folder, or the path is too long"},
     {"nodir/R.BAK: ファイル複写に失敗しました: パス名が誤りです。"}},
    {"ToSheetValueCut",
     {{"DATA.CSV", "a," + std::string(81, 'x') + "\r\n"}, {"SHEET.DAT", good_sheet()}},
     {"to-sheet", "DATA.CSV", "SHEET.DAT"},
     0,
     {"DATA.CSV: row 1, column 2: value longer than 80 bytes; cut"},
     {"DATA.CSV: 1行目2列目の値は80バイトを超えるので切りました。"}},
    {"ToSheetVerboseEncoding",
     {{"DATA.CSV", "a"}, {"SHEET.DAT", good_sheet()}},
     {"--verbose", "to-sheet", "DATA.CSV", "SHEET.DAT"},
     0,
     {"DATA.CSV: read as Shift-JIS"},
     {"DATA.CSV: シフトJISとして読みます。"},
     "a : おわり\n"},
    // to-xlsx
    {"ToXlsxMissingWorksheet",
     {},
     {"to-xlsx", "NOPE.DAT", "OUT.XLSX"},
     1,
     {"NOPE.DAT: no such file"},
     {"NOPE.DAT: ファイルが有りません。"}},
    {"ToXlsxNotAWorksheet",
     {{"SHEET.DAT", not_a_sheet()}},
     {"to-xlsx", "SHEET.DAT", "OUT.XLSX"},
     1,
     {"SHEET.DAT: not a worksheet (its format is wrong)"},
     {"SHEET.DAT: ミドリスコープのファイルの形式が誤りです。"}},
    {"ToXlsxOverAWorksheet",
     {{"A.DAT", good_sheet()}, {"B.DAT", good_sheet()}},
     {"to-xlsx", "A.DAT", "B.DAT"},
     1,
     {"B.DAT: the output file is a worksheet; it is not written over"},
     {"B.DAT: 出力ファイルはミドリスコープのファイルです。上書きしません。"}},
    {"ToXlsxOverItsOwnWorksheet",
     {{"A.DAT", good_sheet()}},
     {"to-xlsx", "A.DAT", "A.DAT"},
     1,
     {"A.DAT: the output file and the worksheet are the same file"},
     {"A.DAT: 出力ファイルとミドリスコープのファイルが同じです。"}},
    {"ToXlsxCellOutOfOrder",
     {{"SHEET.DAT", sheet(wb::string_record("B1", "b") + wb::string_record("A1", "a"))}},
     {"to-xlsx", "SHEET.DAT", "OUT.XLSX"},
     0,
     {"SHEET.DAT: row 1, column 1: cell comes before the cell before it; put in its own place"},
     {"SHEET.DAT: 1行目1列目のセルは前のセルより前にあります。その場所に置きました。"}},
    // info
    {"InfoMissingFile",
     {},
     {"info", "NOPE.DAT"},
     1,
     {"NOPE.DAT: no such file"},
     {"NOPE.DAT: ファイルが有りません。"}},
    {"InfoTsvMissingFile",
     {},
     {"info", "--tsv", "NOPE.DAT"},
     1,
     {"NOPE.DAT: no such file"},
     {"NOPE.DAT: ファイルが有りません。"},
     "file\tworksheet\tdata_block_bytes\troom_left\trecords\tnumeric\ttext\tlast_row\t"
     "last_column\tlong_values\tout_of_order\tstop\tstop_offset\n"},
    {"InfoEmptyName", {}, {"info", ""}, 1, {"'': no such file"}, {"'': ファイルが有りません。"}},
    {"InfoNotAWorksheet",
     {{"TEXT.DAT", "hello"}},
     {"info", "TEXT.DAT"},
     1,
     {"TEXT.DAT: not a worksheet (its format is wrong)"},
     {"TEXT.DAT: ミドリスコープのファイルの形式が誤りです。"},
     "TEXT.DAT: not a worksheet\n",
     "TEXT.DAT: ミドリスコープのファイルではありません\n"},
};

class BatchMessageLines : public ::testing::TestWithParam<line_case> {};

// Adds the program's name that the table leaves out. The summary line, which names no file, takes
// it as well.
std::vector<std::string> prefixed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back("calcconv-batch: " + line);
  return out;
}

// Runs each row once per locale, each time in a new folder: a file left by one run, such as
// OUT.CSV, could change what the next one says.
TEST_P(BatchMessageLines, AreOneLineEachNamingTheFile) {
  const line_case& c = GetParam();
  // Two locales that must show English and one that must show Japanese. "C" is listed beside
  // english_locale because LANGUAGE works differently on the two, as FollowTheLanguageOfTheLocale
  // shows.
  for (const char* locale : {english_locale, "C", utf8_locale}) {
    SCOPED_TRACE(locale);
    temp_dir dir;
    for (const file_spec& f : c.files) {
      // Bytes first, mode second: a file that is already 0444 could not be opened for writing by
      // an ordinary user.
      write_bytes_to(dir.file(f.name), f.bytes);
      ::chmod(dir.file(f.name).c_str(), f.mode);
    }
    const batch_result r = run_batch(dir.path(), c.call, locale);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Compares pointers, not characters. It works because the list above holds utf8_locale itself;
    // a literal of the same spelling put there need not compare equal.
    const bool japanese = locale == utf8_locale;
    // The whole list is compared, so a line too many, a line missing or two lines in the wrong
    // order fails as well as a wrong text.
    EXPECT_EQ(lines_of(r.err), prefixed(japanese ? c.japanese : c.english));
    EXPECT_EQ(r.out, japanese && c.japanese_out ? std::string(c.japanese_out) : c.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BatchMessageLines, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<line_case>& info) {
                           // GoogleTest stops the program at its start if a name is used twice or
                           // holds a space or a hyphen, so labels must be unique and are best kept
                           // to letters and digits.
                           return std::string(info.param.label);
                         });

// On a Shift-JIS locale the Japanese lines are Shift-JIS: the interactive
// program's texts, the batch program's own, and those made of parts.
TEST(BatchMessages, AreShiftJisOnAShiftJisLocale) {
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  for (const line_case& c : line_cases) {
    // A std::string, so that the comparisons below look at the characters and not at the pointers.
    const std::string label = c.label;
    // Rows are picked by label, so one renamed in the table drops out here without a failure.
    // These five cover whole texts, lines with a row and a column, and the working copy's line,
    // which joins a step and its reason.
    if (label != "ToCsvMissingWorksheet" && label != "ToCsvOutputIsAWorksheet" &&
        label != "ToSheetNoShiftJisForm" && label != "ToSheetWorkingCopyInAMissingFolder" &&
        label != "ToXlsxCellOutOfOrder")
      continue;
    SCOPED_TRACE(label);
    temp_dir dir;
    // The mode is not applied here; none of the rows picked above sets one. A read-only row added
    // to the list would need the chmod too.
    for (const file_spec& f : c.files) write_bytes_to(dir.file(f.name), f.bytes);
    const batch_result r = run_batch(dir.path(), c.call, sjis_locale);
    std::vector<std::string> want;
    // The table is UTF-8, so each complete line is converted, prefix and file name included; their
    // ASCII letters keep their bytes.
    for (const std::string& line : prefixed(c.japanese)) want.push_back(wb::sjis(line));
    // Splitting Shift-JIS output at newlines is sound, because the second byte of a two-byte
    // character is never as low as 0x0A.
    EXPECT_EQ(lines_of(r.err), want);
  }
}

// LANGUAGE picks the language on any locale but C, as in every GNU program;
// a locale of another language shows English.
TEST(BatchMessages, FollowTheLanguageOfTheLocale) {
  struct language_case {
    const char* label;
    const char* locale;
    // NAME=value entries, handed to env ahead of the program's path.
    std::vector<std::string> environment;
    std::string line;
  };
  const std::string english = "calcconv-batch: NOPE.DAT: no such file\n";
  const std::string japanese = "calcconv-batch: NOPE.DAT: ファイルが有りません。\n";
  // The rows come in pairs that set one rule against another. LANGUAGE=ja turns C.UTF-8 Japanese
  // but leaves C English; LANGUAGE=en overrides a Japanese locale. In "fr:ja" the first entry
  // finds no catalogue and the second is used. A locale that the host lacks falls back to English.
  const language_case cases[] = {
      {"Japanese UTF-8", utf8_locale, {}, japanese},
      {"C.UTF-8", english_locale, {}, english},
      {"C.UTF-8 with LANGUAGE=ja", english_locale, {"LANGUAGE=ja"}, japanese},
      {"Japanese with LANGUAGE=en", utf8_locale, {"LANGUAGE=en"}, english},
      {"a locale the host lacks", "xx_YY.UTF-8", {}, english},
      {"C with LANGUAGE=ja", "C", {"LANGUAGE=ja"}, english},
      {"LANGUAGE=fr:ja, no French", english_locale, {"LANGUAGE=fr:ja"}, japanese},
  };
  for (const language_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    // env sets the variables for this one run; setting them in the test process would carry them
    // into the rows that follow.
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), c.environment.begin(), c.environment.end());
    command.insert(command.end(), {CALCCONV_BATCH_BINARY, "info", "NOPE.DAT"});
    const batch_result r = run_in(dir.path(), command, c.locale);
    EXPECT_EQ(r.exit_code, 1);
    // Compared with its newline and as a whole, so this is also a check that nothing else is
    // written to standard error.
    EXPECT_EQ(r.err, c.line);
  }
}

// A catalogue made by msgfmt from `po` into folder/LANG/LC_MESSAGES.
void make_catalogue(const std::string& folder, const std::string& po) {
  // The folder given is already the language's own, such as bin/locale/ja; only LC_MESSAGES is
  // added to it.
  const std::string messages = folder + "/LC_MESSAGES";
  // An ASSERT leaves this function only, which is why it returns void; the calling test records
  // the failure and goes on.
  ASSERT_EQ(run_command({"mkdir", "-p", messages}), "");
  write_bytes_to(folder + "/catalogue.po", po);
  int status = -1;
  // The file is named after the text domain, calcconv, under which the program's texts are looked
  // up. msgfmt gets no checking option, because the catalogue below is wrong on purpose and still
  // has to compile.
  const std::string said =
      run_command({"msgfmt", "-o", messages + "/calcconv.mo", folder + "/catalogue.po"}, &status);
  ASSERT_EQ(status, 0) << said;
}

// A catalogue that would end a program that trusts it: a plural rule that
// divides by zero, and texts that ask for more values than they are given.
const std::string hostile_po =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n/0);\\n\"\n"
    "\n"
    "msgid \"no such file\"\n"
    "msgstr \"HOSTILE\"\n"
    "\n"
    "msgid \"%d file converted, %d failed\"\n"
    "msgid_plural \"%d files converted, %d failed\"\n"
    "msgstr[0] \"H0 %d %d %d %s %n\"\n"
    "msgstr[1] \"H1 %d %d %d %s %n\"\n"
    "\n"
    "msgid \"%d files converted, %d failed\"\n"
    "msgstr \"H %d %d %d %s %n\"\n";

// LANGUAGE names languages: an entry that is a path or holds ".." is not
// one, and finds no catalogue outside the program's folder; the other
// entries still count.
TEST(BatchMessages, TakeNoCatalogueFromOutsideTheProgramsFolder) {
  temp_dir outside;
  // This catalogue turns "no such file" into HOSTILE, which is neither of the expected lines, so
  // reading it by mistake shows in every row.
  make_catalogue(outside.file("x"), hostile_po);
  std::string up;
  // More steps up than any working folder here is deep. At the root ".." stays at the root, so the
  // surplus does no harm.
  for (int i = 0; i < 40; ++i) up += "../";
  // Drops the leading slash, so the steps up lead back down to the same folder: /tmp/t/x becomes
  // forty times "../" and then tmp/t/x.
  const std::string relative = up + outside.file("x").substr(1);
  const std::string english = "calcconv-batch: NOPE.DAT: no such file\n";
  const std::string japanese = "calcconv-batch: NOPE.DAT: ファイルが有りません。\n";
  struct language_case {
    std::string language;
    std::string line;
  };
  // An entry is refused as a whole even when it begins with a good name, as "ja/../" does. A
  // refused entry does not spoil its neighbours, before or after the colon. Names with a codeset
  // or a modifier are proper: "ja_JP.UTF-8@x" comes down to the Japanese catalogue, and "sr@latin"
  // is passed over for want of one.
  const language_case cases[] = {
      {relative, english},
      {outside.file("x"), english},
      {"ja/" + relative, english},
      {"ja_JP/../" + relative, english},
      {"..", english},
      {relative + ":ja", japanese},
      {"ja:" + relative, japanese},
      {"ja_JP.UTF-8", japanese},
      {"ja_JP.UTF-8@x", japanese},
      {"sr@latin:ja", japanese},
  };
  for (const language_case& c : cases) {
    SCOPED_TRACE(c.language);
    temp_dir dir;
    const batch_result r = run_in(
        dir.path(),
        {"/usr/bin/env", "LANGUAGE=" + c.language, CALCCONV_BATCH_BINARY, "info", "NOPE.DAT"},
        english_locale);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.line);
  }
}

// A catalogue beside the program is read for its texts only: nothing in it
// ends the program (its plural rule is never evaluated, and a text that asks
// for more values than it is given gets none).
TEST(BatchMessages, NoCatalogueTextEndsTheProgram) {
  temp_dir dir;
  ASSERT_EQ(run_command({"mkdir", "-p", dir.file("bin")}), "");
  // The program looks for its catalogues beside itself, so a copy in bin reads bin/locale and the
  // built program's own catalogue stays out of the test.
  ASSERT_EQ(run_command({"cp", CALCCONV_BATCH_BINARY, dir.file("bin/calcconv-batch")}), "");
  make_catalogue(dir.file("bin/locale/ja"), hostile_po);
  write_bytes_to(dir.file("A.DAT"), good_sheet());
  write_bytes_to(dir.file("B.DAT"), good_sheet());
  write_bytes_to(dir.file("DATA.CSV"), "a,b\r\n");
  const std::string program = dir.file("bin/calcconv-batch");
  struct call_case {
    std::vector<std::string> arguments;
    int exit_code;
    // Only the last line is compared: a run over several files tells of each failed file before
    // its summary.
    std::string last_line;
  };
  // The text "H0 %d %d %d %s %n" is given two values, 1 and 1. The third %d and the %s become
  // nothing, leaving their spaces, and %n stays as written: "H0 1 1   %n". For two files the
  // answer is H, not H1: the plural English text is looked up as a message of its own, so no
  // plural rule is needed. The last row has no entry in this catalogue and stays English; its
  // numbers add up, 29 + 65506 = 65535. The calls share one folder, hence the separate output
  // folders one and two.
  const call_case cases[] = {
      {{"info", "NOPE.DAT"}, 1, "calcconv-batch: NOPE.DAT: HOSTILE"},
      {{"to-csv", "-d", "one", "A.DAT", "NOPE.DAT"}, 1, "calcconv-batch: H0 1 1   %n"},
      {{"to-csv", "-d", "two", "A.DAT", "B.DAT"}, 0, "calcconv-batch: H 2 0   %n"},
      {{"to-sheet", "--check", "DATA.CSV", "A.DAT"},
       0,
       "calcconv-batch: A.DAT: would write 2 cells: data block of 29 bytes, room for 65506 "
       "more (65535 at most)"},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::string> command = {program};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const batch_result r = run_in(dir.path(), command, utf8_locale);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::vector<std::string> lines = lines_of(r.err);
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

// The standard input is copied into the temporary folder: a folder that
// takes no more is told as that, not as the data file's fault.
TEST(BatchMessages, AFullTemporaryFolderIsToldAsThat) {
  // 4000 records of 23 bytes make 92000 bytes, many times the 8192 that the limit below lets
  // through.
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "abcdefghij,klmnopqrst\r\n";
  for (const char* locale : {english_locale, utf8_locale}) {
    SCOPED_TRACE(locale);
    temp_dir dir;
    write_bytes_to(dir.file("SHEET.DAT"), good_sheet());
    // Written by the test itself, which has no limit. The limit and the ignored signal belong to
    // the child shell and pass through exec to the program, whose write then returns an error
    // instead of the signal ending it.
    write_bytes_to(dir.file("BIG.CSV"), big);
    // TMPDIR=tmp below is relative to the test's folder, so this folder has to exist before the
    // run.
    ASSERT_EQ(::mkdir(dir.file("tmp").c_str(), 0755), 0);
    // A file size limit of 8 KiB, its signal ignored: a write beyond it fails.
    const batch_result r = run_in(
        dir.path(),
        {"/bin/sh", "-c",
         "trap '' XFSZ; ulimit -f 16; TMPDIR=tmp exec \"$BATCH\" to-sheet - SHEET.DAT < BIG.CSV"},
        locale);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, locale == utf8_locale
                         ? "calcconv-batch: -: 標準入力を一時フォルダ(TMPDIR)に複写できません: "
                           "ファイルの書き込みで異常が発生しました。\n"
                         : "calcconv-batch: -: cannot copy the standard input into the temporary "
                           "folder (TMPDIR): cannot write the file\n");
    // The copying fails before anything is written to the worksheet, so its bytes must be as they
    // were.
    EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), good_sheet());
  }
}

// The summary and the usage are English until they are translated.
TEST(BatchMessages, WrongCallsAndHelpAreEnglishOnTheCLocale) {
  temp_dir dir;
  const batch_result r = run_batch(dir.path(), {"--bogus"}, english_locale);
  // A wrong call ends with 2, apart from the 1 of a conversion that failed.
  EXPECT_EQ(r.exit_code, 2);
  const std::vector<std::string> lines = lines_of(r.err);
  // Two lines at least, so that front() and back() exist and are different lines; what stands
  // between them is left open.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "calcconv-batch: unrecognized option '--bogus'");
  EXPECT_EQ(lines.back(), "Try 'calcconv-batch --help' for more information.");
  const batch_result help = run_batch(dir.path(), {"--help"}, english_locale);
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 tries the start only, so this asks whether the help begins with the line
  // and leaves the rest free to change.
  EXPECT_EQ(help.out.rfind("Usage: calcconv-batch [OPTION]... to-csv WORKSHEET CSVFILE\n", 0), 0u);
}

// A text marked in the code with no entry in the Japanese catalogue would
// be shown in English on a Japanese locale.
TEST(BatchCatalogue, HasAnEntryForEveryTextTheCodeMarks) {
  int status = -1;
  // Joined with &&, so the status is nonzero when either tool is missing.
  run_command({"sh", "-c", "command -v xgettext && command -v msgcmp"}, &status);
  if (status != 0) SKIP_WITHOUT_TOOL() << "no xgettext or msgcmp";
  // The single quotes keep a source path with spaces in one piece, and 2>&1 brings the script's
  // complaints into the failure message.
  const std::string errors = run_command(
      {"sh", "-c", "'" + std::string(CALCCONV_SOURCE_DIR) + "/po/update.sh' --check 2>&1"},
      &status);
  EXPECT_EQ(status, 0) << errors;
}

}  // namespace
