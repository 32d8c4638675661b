// calcconv-batch as scripts use it: the real program, run in a temporary
// folder without a terminal; its exit code, its standard error line by line
// and the files it leaves, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;
using namespace std::string_literals;

namespace {

// A worksheet with a file head, old cells and a tail, the way the tests
// find one before a run.
wb::worksheet sheet(std::string records) {
  wb::worksheet w;
  // These 218 bytes must come through a to-sheet run untouched. The tests compare whole files, so
  // a head that is shifted or rewritten fails them.
  w.head = std::string(214, '\x01') + "HEAD";
  w.preamble = wb::preamble("\x10\x11", " 0 0 1 ");
  w.records = std::move(records);
  // The s suffix keeps the leading zero byte, at which a plain literal would end with nothing in
  // it. Together with a line feed, 0x1A and 0xFF it makes a tail that reading as text could
  // shorten or change.
  w.tail = "\x00TAIL\x0A\x1A\xFF"s;
  return w;
}

// This is the worksheet before a to-sheet run and also what the working copy must equal after it.
// Its A1 and B1 must be gone from the result, so an old record left behind shows.
std::string old_sheet() {
  return wb::bytes(sheet(wb::string_record("A1", "old") + wb::numeric_record("B1", "7", "7")));
}

// The worksheet that to-sheet makes of old_sheet() with these records.
std::string new_sheet(const std::string& records) { return wb::bytes(sheet(records)); }

// The permissions are set after the bytes are written, because a file already at 0444 could refuse
// the write. Setting them with chmod also keeps the umask out of the result.
void put(const temp_dir& dir, const std::string& name, const std::string& bytes,
         mode_t mode = 0644) {
  write_bytes_to(dir.file(name), bytes);
  ::chmod(dir.file(name).c_str(), mode);
}

// Puts the options in front of the command and its operands. They come by value, so the list in a
// case table stays as it was and can serve for a second call.
std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& call) {
  options.insert(options.end(), call.begin(), call.end());
  return options;
}

// Cells with everything the options act on: a comma, quotes, a CR, Shift-JIS
// characters and half-width katakana, bytes of no character (0x80, a lead
// byte before a space, an unassigned pair, a lead byte cut off at the end).
std::string awkward_records() {
  // Rows 1 and 2 are for quoting and whole characters, rows 3 and 4 mostly for broken bytes: A3,
  // C3 and A4 are the cells a UTF-8 run must warn about. The character in A2 is 95 5C, and its
  // second byte is also the code of a backslash.
  return wb::string_record("A1", "plain") + wb::string_record("B1", "a,b") +
         wb::string_record("C1", "say \"hi\"") + wb::string_record("A2", wb::sjis("表")) +
         wb::string_record("B2", "\xB1\xB2") + wb::string_record("C2", "x\ry") +
         wb::string_record("A3", "bad\x80z") + wb::numeric_record("B3", "12.5", "12.5") +
         wb::string_record("C3", "\x81 \x85\x40!") + wb::string_record("A4", "ab\x82");
}

TEST(BatchToCsv, EachOptionAndTheirCombinationGiveTheseBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct option_case {
    std::vector<std::string> options;
    std::string csv;
  };
  // The plain form quotes nothing, so the value a,b reads as two columns. --rfc4180 quotes the
  // values that hold a comma, a quote or a CR and doubles the quotes inside. In UTF-8 a bad lead
  // byte is replaced alone and the byte after it stays: 85 40 becomes U+FFFD and @. The --excel
  // case gives the bytes of --utf8 with --rfc4180 behind a byte order mark.
  const option_case cases[] = {
      {{},
       "plain,a,b,say \"hi\"\r\n\x95\x5C,\xB1\xB2,x\ry\r\nbad\x80z,12.5,\x81 \x85\x40!\r\nab\x82"},
      {{"--utf8"},
       "plain,a,b,say \"hi\"\r\n表,ｱｲ,x\ry\r\nbad" + fffd + "z,12.5," + fffd + " " + fffd +
           "@!\r\nab" + fffd},
      {{"--rfc4180"},
       "plain,\"a,b\",\"say \"\"hi\"\"\"\r\n\x95\x5C,\xB1\xB2,\"x\ry\"\r\nbad\x80z,12.5,"
       "\x81 \x85\x40!\r\nab\x82"},
      {{"--utf8", "--rfc4180"},
       "plain,\"a,b\",\"say \"\"hi\"\"\"\r\n表,ｱｲ,\"x\ry\"\r\nbad" + fffd + "z,12.5," + fffd + " " +
           fffd + "@!\r\nab" + fffd},
      // --lf changes the line ends alone, and ends the last line.
      {{"--lf"},
       "plain,a,b,say \"hi\"\n\x95\x5C,\xB1\xB2,x\ry\nbad\x80z,12.5,\x81 \x85\x40!\nab\x82\n"},
      {{"--lf", "--utf8", "--rfc4180"},
       "plain,\"a,b\",\"say \"\"hi\"\"\"\n表,ｱｲ,\"x\ry\"\nbad" + fffd + "z,12.5," + fffd + " " +
           fffd + "@!\nab" + fffd + "\n"},
      {{"--excel", "--lf"},
       "\xEF\xBB\xBFplain,\"a,b\",\"say \"\"hi\"\"\"\n表,ｱｲ,\"x\ry\"\nbad" + fffd + "z,12.5," +
           fffd + " " + fffd + "@!\nab" + fffd + "\n"},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // A folder for each case keeps an OUT.CSV of the case before from passing for this one's.
    temp_dir dir;
    put(dir, "SHEET.DAT", wb::bytes(sheet(awkward_records())));
    batch_result r = run_batch(dir.path(), with(c.options, {"to-csv", "SHEET.DAT", "OUT.CSV"}));
    EXPECT_EQ(r.exit_code, 0);
    // The UTF-8 forms warn about each value with bytes that became U+FFFD.
    const bool utf8 = std::find_if(c.options.begin(), c.options.end(), [](const std::string& o) {
                        // --excel writes UTF-8 as well, so it brings the same warnings.
                        return o == "--utf8" || o == "--excel";
                      }) != c.options.end();
    const std::string replaced = "の値に文字でないバイトがあります。U+FFFDにしました。";
    std::vector<std::string> warnings;
    // A value is named once, however many of its bytes are bad: C3 has two replacements and one
    // line. Rows and columns are counted from 1.
    if (utf8)
      warnings = {"calcconv-batch: SHEET.DAT: 3行目1列目" + replaced,
                  "calcconv-batch: SHEET.DAT: 3行目3列目" + replaced,
                  "calcconv-batch: SHEET.DAT: 4行目1列目" + replaced};
    // For the other options the list stays empty, so this also checks that bad bytes copied as
    // they are raise no warning.
    EXPECT_EQ(lines_of(r.err), warnings);
    EXPECT_EQ(r.out, "") << "no echo without --verbose";
    EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), c.csv);
  }
}

TEST(BatchToSheet, EachOptionAndTheirCombinationGiveTheseCells) {
  // Here data is the content of DATA.CSV, and records are the cells that must stand in the
  // worksheet in place of the old ones.
  struct option_case {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    std::string records;
  };
  const option_case cases[] = {
      {"bytes as they are: quotes are content, commas split",
       {},
       "a,\"b,c\"\r\n\x95\x5C,1.5\r\n",
       wb::string_record("A1", "a") + wb::string_record("B1", "\"b") +
           wb::string_record("C1", "c\"") + wb::string_record("A2", "\x95\x5C") +
           wb::numeric_record("B2", "1.5", "1.5")},
      // Lines added to a file of CR LF lines in an editor of LF lines: no
      // two values glued into one cell.
      {"an LF ends a line, with or without a CR before it",
       {},
       "a\r\nb\nc,\r\r\n\nd\r\n",
       wb::string_record("A1", "a") + wb::string_record("A2", "b") + wb::string_record("A3", "c") +
           wb::string_record("B3", "\r") + wb::string_record("A5", "d")},
      {"RFC 4180 and UTF-8: an LF ends a line, with or without a CR before it",
       {"--excel"},
       "\xEF\xBB\xBF\"a\"\r\n\"b\"\nc\n\"d\"\r\n",
       wb::string_record("A1", "a") + wb::string_record("A2", "b") + wb::string_record("A3", "c") +
           wb::string_record("A4", "d")},
      {"RFC 4180: a quoted comma, doubled quotes, an empty quoted field",
       {"--rfc4180"},
       "a,\"b,c\"\r\n\"\",\"say \"\"hi\"\"\"\r\n",
       wb::string_record("A1", "a") + wb::string_record("B1", "b,c") +
           wb::string_record("B2", "say \"hi\"")},
      {"RFC 4180: a line end inside quotes keeps its CR; the LF cannot be in a cell",
       {"--rfc4180"},
       "\"x\r\ny\",z\r\nw",
       wb::string_record("A1", "x\ry") + wb::string_record("B1", "z") +
           wb::string_record("A2", "w")},
      {"RFC 4180: a quote inside a field and text after the closing quote are content",
       {"--rfc4180"},
       "a\"b,\"cd\"ef,\"\x1a\"\r\n",
       wb::string_record("A1", "a\"b") + wb::string_record("B1", "cdef") +
           wb::string_record("C1", "\x1a")},
      {"UTF-8: converted to Shift-JIS; the last line without a line end",
       {"--utf8"},
       "a,表\r\nｱ,1.5",
       wb::string_record("A1", "a") + wb::string_record("B1", "\x95\x5C") +
           wb::string_record("A2", "\xB1") + wb::numeric_record("B2", "1.5", "1.5")},
      {"UTF-8: a byte order mark at the start is no content",
       {"--utf8"},
       "\xEF\xBB\xBFx,y\r\n",
       wb::string_record("A1", "x") + wb::string_record("B1", "y")},
      {"UTF-8: 80 half-width katakana are 80 bytes (240 in UTF-8), also before CR LF",
       {"--utf8"},
       [] {
         // A limit of 80 counted in UTF-8 would fall after 26 of these characters. The value
         // stands once before a CR LF and once at the end of the file, so both ways of ending a
         // value are tried at the full length.
         std::string kana;
         for (int i = 0; i < 80; ++i) kana += "ｱ";
         return kana + "\r\n" + kana;
       }(),
       wb::string_record("A1", std::string(80, '\xB1')) +
           wb::string_record("A2", std::string(80, '\xB1'))},
      {"both",
       {"--utf8", "--rfc4180"},
       "\"表,\"\"q\"\"\",ｱ\r\n",
       wb::string_record("A1", "\x95\x5C,\"q\"") + wb::string_record("B1", "\xB1")},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    // to-sheet needs a worksheet that is already there: it replaces the records and keeps the
    // head, the preamble and the tail.
    put(dir, "SHEET.DAT", old_sheet());
    put(dir, "DATA.CSV", c.data);
    batch_result r = run_batch(dir.path(), with(c.options, {"to-sheet", "DATA.CSV", "SHEET.DAT"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // The comparison takes in the whole file, so it covers the parts around the records and the
    // block's length as well as the cells.
    EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), new_sheet(c.records));
    // Without --backup the worksheet as it was before the run is kept as working.bak in the folder
    // the program runs in.
    EXPECT_EQ(read_bytes_of(dir.file("working.bak")), old_sheet());
  }
}

// A value that the worksheet cannot hold is refused with its line and
// column, before anything is written.
TEST(BatchToSheet, RefusesValuesItCannotWriteAndLeavesTheWorksheet) {
  std::string long_kana;  // 81 half-width katakana: 81 bytes, 243 in UTF-8
  for (int i = 0; i < 81; ++i) long_kana += "ｱ";
  std::string long_kanji;  // 41 characters: 82 bytes, 123 in UTF-8
  // 40 of these characters make exactly 80 bytes and would fit. With two bytes each, 41 is the
  // first count over the limit.
  for (int i = 0; i < 41; ++i) long_kanji += "表";
  struct refusal_case {
    const char* name;
    std::vector<std::string> options;
    std::string data;
    std::string message;
  };
  const refusal_case cases[] = {
      {"a character without a Shift-JIS form",
       {"--utf8"},
       "a,b\r\nc,,caf\xC3\xA9\r\n",
       "データファイルの2行目3列目の値はシフトJISに変換できません。"},
      {"a character outside the basic plane",
       {"--utf8"},
       "\xF0\x9F\x98\x80",
       "データファイルの1行目1列目の値はシフトJISに変換できません。"},
      {"not UTF-8 (Shift-JIS bytes)",
       {"--utf8"},
       "ok\r\n\x95\x5C\r\n",
       "データファイルの2行目1列目の値はシフトJISに変換できません。"},
      {"81 bytes of ASCII",
       {"--utf8"},
       std::string(81, 'x'),
       "データファイルの1行目1列目の値はシフトJISで80バイトを超えています。"},
      {"81 half-width katakana",
       {"--utf8"},
       "a," + long_kana + "\r\n",
       "データファイルの1行目2列目の値はシフトJISで80バイトを超えています。"},
      {"41 kanji",
       {"--utf8", "--rfc4180"},
       "\"" + long_kanji + "\"",
       "データファイルの1行目1列目の値はシフトJISで80バイトを超えています。"},
      {"a quote still open at the end",
       {"--rfc4180"},
       "a,b\r\nc,\"d\r\ne,f\r\n",
       "データファイルの2行目2列目の引用符が閉じていません。"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    put(dir, "SHEET.DAT", old_sheet());
    put(dir, "DATA.CSV", c.data);
    batch_result r = run_batch(dir.path(), with(c.options, {"to-sheet", "DATA.CSV", "SHEET.DAT"}));
    // A refusal is a failure of the run, exit code 1, and the message names the data file, not the
    // worksheet.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "calcconv-batch: DATA.CSV: " + c.message + "\n");
    EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), old_sheet());
  }
}

TEST(BatchToSheet, ValuesLongerThan80BytesAreCutOnlyWithoutUtf8) {
  temp_dir dir;
  put(dir, "SHEET.DAT", old_sheet());
  put(dir, "DATA.CSV", std::string(100, 'x') + "\r\n");
  // The same kind of value has two outcomes: without --utf8 the 100 bytes are cut to 80 and the
  // run succeeds, while the test above shows 81 bytes refused with --utf8.
  batch_result r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")),
            new_sheet(wb::string_record("A1", std::string(80, 'x'))));
}

// The failures of the interactive program, reached from the command line:
// the same texts, the same exit codes.
TEST(Batch, FailsAsTheInteractiveProgramFails) {
  struct file_spec {
    std::string name;
    std::string bytes;
    // Cases leave this out unless the file must not be writable, as with the read-only worksheet.
    mode_t mode = 0644;
  };
  const std::string good = wb::bytes(sheet(wb::string_record("A1", "a")));
  // The builder's other parts keep their defaults, so the empty tag is what makes this file no
  // worksheet.
  wb::worksheet no_tag;
  no_tag.tag = "";
  std::string many_rows;
  // 999 empty lines are themselves no error, since they hold no value. They put the z that follows
  // them into row 1000, the first row past the limit.
  for (int i = 0; i < 999; ++i) many_rows += "\r\n";
  std::string big;
  // 900 lines of 80 bytes are 72000 bytes of values, more than the 65535 a 16-bit length can
  // state. The count of lines stays under 999, so the row limit is not what stops the run.
  for (int i = 0; i < 900; ++i) big += std::string(80, 'x') + "\r\n";
  struct failure_case {
    const char* name;
    std::vector<file_spec> files;
    std::vector<std::string> call;
    std::string err;
    bool sheet_unchanged = true;  // SHEET.DAT, when there is one
  };
  // The message begins with the name of the file at fault, which may be the worksheet, the data
  // file, the CSV file or the working copy; an empty name is shown as ''. Columns end at ZZ, 26 +
  // 26 x 26 = 702, so 702 commas put z one column too far. The two --backup cases fail while the
  // copy is being made ready, before the worksheet is written.
  const failure_case cases[] = {
      {"to-csv: missing worksheet",
       {},
       {"to-csv", "NOPE.DAT", "OUT.CSV"},
       "calcconv-batch: NOPE.DAT: ファイルが有りません。\n"},
      {"to-csv: not a worksheet",
       {{"SHEET.DAT", wb::bytes(no_tag)}},
       {"to-csv", "SHEET.DAT", "OUT.CSV"},
       "calcconv-batch: SHEET.DAT: ミドリスコープのファイルの形式が誤りです。\n"},
      {"to-csv: unreadable reference",
       {{"SHEET.DAT",
         wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("ABCD1", "b")))}},
       {"to-csv", "SHEET.DAT", "OUT.CSV"},
       "calcconv-batch: SHEET.DAT: 列の範囲の読み取りに失敗しましたので  中止します\n"},
      {"to-csv: CSV file in a folder that does not exist",
       {{"SHEET.DAT", good}},
       {"to-csv", "SHEET.DAT", "NODIR/OUT.CSV"},
       "calcconv-batch: NODIR/OUT.CSV: パス名が誤りです。\n"},
      {"to-csv: empty name",
       {},
       {"to-csv", "", "OUT.CSV"},
       "calcconv-batch: '': ファイルが有りません。\n"},
      {"to-csv: a name longer than the host takes",
       {},
       {"to-csv", std::string(2000, 'A'), "OUT.CSV"},
       "calcconv-batch: " + std::string(2000, 'A') + ": 名前が長すぎます。\n"},
      {"to-sheet: missing data file",
       {{"SHEET.DAT", good}},
       {"to-sheet", "NOPE.CSV", "SHEET.DAT"},
       "calcconv-batch: NOPE.CSV: ファイルが有りません。\n"},
      {"to-sheet: missing worksheet",
       {{"DATA.CSV", "a"}},
       {"to-sheet", "DATA.CSV", "NOPE.DAT"},
       "calcconv-batch: NOPE.DAT: ファイルが有りません。\n"},
      {"to-sheet: read-only worksheet",
       {{"DATA.CSV", "a"}, {"SHEET.DAT", good, 0444}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT"},
       "calcconv-batch: SHEET.DAT: 読み込み専用のファイルです。書き込めません。\n"},
      {"to-sheet: not a worksheet",
       {{"DATA.CSV", "a"}, {"SHEET.DAT", wb::bytes(no_tag)}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT"},
       "calcconv-batch: SHEET.DAT: ミドリスコープのファイルの形式が誤りです。\n"},
      {"to-sheet: a value in row 1000",
       {{"DATA.CSV", many_rows + "z\r\n"}, {"SHEET.DAT", good}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT"},
       "calcconv-batch: DATA.CSV: データファイルの行が999を超えています。\n"},
      {"to-sheet: a value in column 703",
       {{"DATA.CSV", std::string(702, ',') + "z"}, {"SHEET.DAT", good}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT"},
       "calcconv-batch: DATA.CSV: データファイルの列が702を超えています。\n"},
      {"to-sheet: more data than a data block holds",
       {{"DATA.CSV", big}, {"SHEET.DAT", good}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT"},
       "calcconv-batch: DATA.CSV: データが多すぎてミドリスコープのファイルに入りません。\n"},
      {"to-sheet: working copy in a folder that does not exist",
       {{"DATA.CSV", "a"}, {"SHEET.DAT", good}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT", "--backup", "NODIR/OLD.BAK"},
       "calcconv-batch: NODIR/OLD.BAK: ファイル複写に失敗しました: パス名が誤りです。\n"},
      {"to-sheet: working copy over the worksheet itself",
       {{"DATA.CSV", "a"}, {"SHEET.DAT", good}},
       {"to-sheet", "DATA.CSV", "SHEET.DAT", "--backup=SHEET.DAT"},
       "calcconv-batch: SHEET.DAT: "
       "作業用の複写がミドリスコープのファイルそのものになります。何も書き込みません。\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    std::string sheet_before;
    for (const file_spec& f : c.files) {
      put(dir, f.name, f.bytes, f.mode);
      // Stays empty for a case without a SHEET.DAT, and the comparison at the end is then left
      // out.
      if (f.name == "SHEET.DAT") sheet_before = f.bytes;
    }
    batch_result r = run_batch(dir.path(), c.call);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Whatever stopped the run, a worksheet that was there must have the bytes it had before, also
    // when it is no worksheet at all.
    if (!sheet_before.empty()) {
      EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), sheet_before);
    }
  }
}

TEST(BatchToCsv, KeepsTheRecordsBeforeAStop) {
  temp_dir dir;
  // A1000 is one row past the last, 999. It stands after two good records, so the run has
  // something to keep when it stops.
  put(dir, "SHEET.DAT",
      wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("B2", "b") +
                      wb::string_record("A1000", "c"))));
  batch_result r = run_batch(dir.path(), {"to-csv", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: SHEET.DAT: 行の範囲の読み取りに失敗しましたので  中止します\n");
  // The exit code tells of the failure, yet the CSV file stays with what came before it: A1, the
  // end of row 1, the empty A2 and B2.
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "a\r\n,b");
}

TEST(BatchToSheet, KeepsTheWorkingCopyWhereItIsTold) {
  temp_dir dir;
  ::mkdir(dir.file("OLD").c_str(), 0755);
  put(dir, "SHEET.DAT", old_sheet());
  put(dir, "DATA.CSV", "new");
  // The folder OLD has to exist before the call, since a working copy into a missing folder is
  // refused. The option stands between the command and its operands, with its value as a separate
  // argument.
  batch_result r =
      run_batch(dir.path(), {"to-sheet", "--backup", "OLD/SHEET.BAK", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("OLD/SHEET.BAK")), old_sheet());
  // The name given replaces the usual one; no second copy is made.
  EXPECT_FALSE(file_exists(dir.file("working.bak")));
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), new_sheet(wb::string_record("A1", "new")));
}

// to-csv, then to-sheet of that CSV file into the worksheet, gives the
// worksheet back (its records are written as the cell writer writes them).
TEST(Batch, RoundTripsGiveTheWorksheetBack) {
  // These values survive without quoting: none has a comma or a line end, and quotes are plain
  // content in that form. The missing B1, the empty row 3 and the jump to AA5, column 27, check
  // that gaps come back as gaps. The 80 bytes in AA5 are the longest value that is not cut.
  const std::string plain =
      wb::string_record("A1", "name") + wb::string_record("C1", "x y") +
      wb::numeric_record("A2", "1.25", "1.25") + wb::string_record("B2", wb::sjis("表計算")) +
      wb::string_record("A4", "\xB6\xD9\xB8") + wb::string_record("B4", "\"quoted\"") +
      wb::string_record("AA5", std::string(80, 'w'));
  // These need --rfc4180 in both directions. Without quotes the value a,b would come back as two
  // cells, B7 and C7, and the records would no longer match.
  const std::string quoting = wb::string_record("B7", "a,b") + wb::string_record("C7", "\"") +
                              wb::string_record("A8", "cr\rin") +
                              wb::string_record("B8", wb::sjis("「引用」,\"と\""));
  struct round_trip_case {
    std::vector<std::string> options;
    std::string records;
  };
  const round_trip_case cases[] = {
      {{}, plain},
      {{"--utf8"}, plain},
      {{"--rfc4180"}, plain + quoting},
      {{"--utf8", "--rfc4180"}, plain + quoting},
  };
  for (const round_trip_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    temp_dir dir;
    // Rows in order, as a worksheet has them.
    const std::string original = wb::bytes(sheet(c.records));
    // The CSV file goes back into the very worksheet it came from, so the head and the tail are at
    // hand and the records alone have to be made again.
    put(dir, "SHEET.DAT", original);
    batch_result r = run_batch(dir.path(), with(c.options, {"to-csv", "SHEET.DAT", "OUT.CSV"}));
    // Without a good OUT.CSV the second run would only add a misleading failure, so the test ends
    // here and shows the program's message.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_batch(dir.path(), with(c.options, {"to-sheet", "OUT.CSV", "SHEET.DAT"}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), original);
  }
}

TEST(Batch, ConvertsAFolderOfWorksheetsInALoop) {
  temp_dir dir;
  put(dir, "JAN.DAT",
      wb::bytes(sheet(wb::string_record("A1", "jan") + wb::numeric_record("B1", "1", "1"))));
  put(dir, "FEB.DAT", wb::bytes(sheet(wb::string_record("B2", wb::sjis("二月")))));
  put(dir, "MAR.DAT", wb::bytes(sheet("")));
  // The pattern %.DAT takes the ending off, so JAN.DAT gives JAN.CSV. The exit 1 is needed because
  // a loop otherwise returns the code of its last call, and an earlier failure would be lost.
  batch_result r = run_in(dir.path(), {"/bin/sh", "-c",
                                       "for f in *.DAT; do \"$BATCH\" to-csv \"$f\" "
                                       "\"${f%.DAT}.CSV\" || exit 1; done"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("JAN.CSV")), "jan,1");
  // The sheet has B2 alone: row 1 is an empty line, and a comma stands for the empty A2.
  EXPECT_EQ(read_bytes_of(dir.file("FEB.CSV")), "\r\n," + wb::sjis("二月"));
  EXPECT_TRUE(file_exists(dir.file("MAR.CSV")));
  // A worksheet without records is no failure; it gives a CSV file of no bytes.
  EXPECT_EQ(read_bytes_of(dir.file("MAR.CSV")), "");

  // A script sees which file failed, and goes on with the others.
  put(dir, "BAD.DAT", "not a worksheet");
  // This loop has no exit, and echo succeeds, so the shell returns 0 although one call failed. The
  // shell sorts the names, so BAD.DAT comes first and the others are converted after the failure.
  r = run_in(dir.path(), {"/bin/sh", "-c",
                          "for f in *.DAT; do \"$BATCH\" --utf8 to-csv \"$f\" \"${f%.DAT}.CSV\" "
                          "|| echo \"failed: $f\"; done"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "failed: BAD.DAT\n");
  EXPECT_EQ(r.err, "calcconv-batch: BAD.DAT: ミドリスコープのファイルの形式が誤りです。\n");
  // The first loop wrote this file in Shift-JIS. Finding UTF-8 now proves that the second loop
  // went on past BAD.DAT.
  EXPECT_EQ(read_bytes_of(dir.file("FEB.CSV")), "\r\n,二月");
}

// --verbose shows the values as the interactive program's screen echo
// does, on standard output; line ends become "\n".
TEST(Batch, VerboseShowsTheEchoOnStandardOutput) {
  temp_dir dir;
  put(dir, "SHEET.DAT",
      wb::bytes(sheet(wb::string_record("A1", "x") + wb::string_record("B1", "y") +
                      wb::string_record("A2", "z") + wb::string_record("D2", "w"))));
  batch_result r = run_batch(dir.path(), {"--verbose", "to-csv", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 0);
  // A line end also closes the last row of the echo, although the CSV file itself has none there.
  EXPECT_EQ(r.out, "x  , y \nz  ,  ,  , w \n");
  EXPECT_EQ(r.err, "");

  put(dir, "DATA.CSV", "a,b\r\n\r\n1,,\x95\x5C\r\n");
  r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT", "--verbose"});
  EXPECT_EQ(r.exit_code, 0);
  // In this direction a value is followed by blank, colon, blank. The empty field between 1 and
  // the last value is not shown, while the empty line of the file appears as an empty line. The
  // Shift-JIS value comes out in the character set of the messages.
  EXPECT_EQ(r.out, "a : b : \n\n1 : 表 : \nおわり\n");
  // The note on how the data file is read belongs to --verbose: the to-sheet tests without that
  // option expect nothing on standard error.
  EXPECT_EQ(r.err, "calcconv-batch: DATA.CSV: シフトJISとして読みます。\n");

  // A stop ends the echo's line before its message.
  put(dir, "BAD.DAT", wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("1", "b"))));
  r = run_batch(dir.path(), {"--verbose", "to-csv", "BAD.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 1);
  // The value a was echoed before the bad reference was met, and its line is ended so that the
  // message does not run on behind it.
  EXPECT_EQ(r.out, "a \n");
  EXPECT_EQ(r.err, "calcconv-batch: BAD.DAT: 列の範囲の読み取りに失敗しましたので  中止します\n");
}

// Messages in the locale's character set; names are shown as the host gave
// them.
TEST(Batch, SpeaksTheLocalesCharacterSet) {
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  temp_dir dir;
  const std::string message = "ファイルが有りません。";
  // The file does not exist, so the failure message brings a name and a text together in one line.
  batch_result r = run_batch(dir.path(), {"to-csv", "表.DAT", "OUT.CSV"}, utf8_locale);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: 表.DAT: " + message + "\n");
  // The name is given in Shift-JIS bytes and must come back as the same bytes, while the message
  // around it is converted for the locale.
  r = run_batch(dir.path(), {"to-csv", wb::sjis("表.DAT"), "OUT.CSV"}, sjis_locale);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: " + wb::sjis("表.DAT: " + message) + "\n");

  // A name is the host's bytes: in a Shift-JIS locale the file has a
  // Shift-JIS name.
  put(dir, wb::sjis("表.DAT"), wb::bytes(sheet(wb::string_record("A1", wb::sjis("値")))));
  // --utf8 is about the CSV file's contents, not about names or messages: the file name stays
  // Shift-JIS and the cell is written in UTF-8.
  r = run_batch(dir.path(), {"--utf8", "to-csv", wb::sjis("表.DAT"), "B.CSV"}, sjis_locale);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes_of(dir.file("B.CSV")), "値");
}

TEST(Batch, AnswersHelpVersionAndWrongCalls) {
  struct call_case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string first_err_line;  // for exit code 2
  };
  // --he is enough for --help, and help is given even though the call lacks an operand. --ver
  // could be --version or --verbose and is refused. An option that belongs to another command is
  // an error too, not something to pass over.
  const call_case cases[] = {
      {{"--help"}, 0, ""},
      {{"to-csv", "A.DAT", "--he"}, 0, ""},
      {{"--version"}, 0, ""},
      {{}, 2, "calcconv-batch: missing command"},
      {{"to-csv"}, 2, "calcconv-batch: missing file operand after 'to-csv'"},
      {{"to-sheet", "A.CSV"}, 2, "calcconv-batch: missing file operand after 'A.CSV'"},
      {{"to-csv", "A", "B", "C"}, 2, "calcconv-batch: extra operand 'C'"},
      {{"convert", "A", "B"}, 2, "calcconv-batch: unknown command 'convert'"},
      {{"--bogus", "to-csv", "A", "B"}, 2, "calcconv-batch: unrecognized option '--bogus'"},
      {{"--ver"}, 2, "calcconv-batch: option '--ver' is ambiguous"},
      {{"--utf8=yes", "to-csv", "A", "B"},
       2,
       "calcconv-batch: option '--utf8' doesn't allow an argument"},
      {{"to-sheet", "A", "B", "--backup"},
       2,
       "calcconv-batch: option '--backup' requires an argument"},
      {{"--backup=X.BAK", "to-csv", "A", "B"},
       2,
       "calcconv-batch: option '--backup' is for to-sheet only"},
      {{"-v", "to-csv", "A", "B"}, 2, "calcconv-batch: invalid option -- 'v'"},
      {{"to-xlsx", "A.DAT"}, 2, "calcconv-batch: missing file operand after 'A.DAT'"},
      {{"to-xlsx", "A", "B", "C"}, 2, "calcconv-batch: extra operand 'C'"},
      {{"to-xlsx", "--book", "B.xlsx"}, 2, "calcconv-batch: missing file operand after 'to-xlsx'"},
      {{"to-xlsx", "A", "--book"}, 2, "calcconv-batch: option '--book' requires an argument"},
      {{"--book=B.xlsx", "to-csv", "A", "B"},
       2,
       "calcconv-batch: option '--book' is for to-xlsx only"},
      {{"to-xlsx", "--backup=X.BAK", "A", "B"},
       2,
       "calcconv-batch: option '--backup' is for to-sheet only"},
      {{"--json", "to-csv", "A", "B"}, 2, "calcconv-batch: option '--json' is for info only"},
      {{"info", "--tsv", "--json", "A"},
       2,
       "calcconv-batch: options '--tsv' and '--json' exclude each other"},
      {{"info", "--json=yes", "A"}, 2, "calcconv-batch: option '--json' doesn't allow an argument"},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // The folder is empty, so a refusal with exit code 2 comes from the arguments alone; a missing
    // file would give 1.
    temp_dir dir;
    // The expected lines are in English, so the locale is fixed for these calls.
    batch_result r = run_batch(dir.path(), c.arguments, english_locale);
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out, "");
    } else {
      EXPECT_EQ(r.out, "");
      const std::vector<std::string> lines = lines_of(r.err);
      // The message, the usage and the closing hint make at least three lines. Fewer must end the
      // test, because the lines are read by index below.
      ASSERT_GE(lines.size(), 3u) << r.err;
      EXPECT_EQ(lines[0], c.first_err_line);
      // rfind from position 0 asks whether the line begins with this text; the rest of the usage
      // is left open.
      EXPECT_EQ(lines[1].rfind("Usage: calcconv-batch ", 0), 0u);
      EXPECT_EQ(lines.back(), "Try 'calcconv-batch --help' for more information.");
    }
  }
  temp_dir dir;
  EXPECT_EQ(run_batch(dir.path(), {"--version"}).out, "calcconv-batch (calcconv) 1.00\n");
  EXPECT_EQ(run_batch(dir.path(), {"--help"}, english_locale)
                .out.rfind("Usage: calcconv-batch [OPTION]...", 0),
            0u);
}

// Options go anywhere, abbreviated as long as they are unique; after "--"
// everything is a name.
TEST(Batch, TakesOptionsTheGnuWay) {
  temp_dir dir;
  put(dir, "SHEET.DAT", wb::bytes(sheet(wb::string_record("A1", "a,b"))));
  // --rfc and --verb are long enough to mean one option each, and they stand between the operands.
  batch_result r = run_batch(dir.path(), {"to-csv", "--rfc", "SHEET.DAT", "--verb", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 0);
  // The echo shows the value without quotes; the quoting of --rfc4180 is for the CSV file alone.
  EXPECT_EQ(r.out, "a,b \n");
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "\"a,b\"");

  // Behind the two dashes --utf8 is the name of the CSV file. The options of the call before do
  // not carry over, so a,b is written without quotes.
  r = run_batch(dir.path(), {"to-csv", "--", "SHEET.DAT", "--utf8"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("--utf8")), "a,b");
}

// The utf8 flag says in which encoding the CSV files of a case are written and expected, so it has
// to agree with the options.
struct lf_round_trip_case {
  const char* name;
  std::vector<std::string> options;
  bool utf8;
};

// A failing case is reported by its name.
void PrintTo(const lf_round_trip_case& c, std::ostream* os) { *os << c.name; }

class BatchLfRoundTrip : public ::testing::TestWithParam<lf_round_trip_case> {};

// A CSV file with LF line ends goes into the worksheet line by line and
// comes back with CR LF line ends and the same cells.
TEST_P(BatchLfRoundTrip, ComesBackWithCrLfAndTheSameCells) {
  const lf_round_trip_case& c = GetParam();
  // The texts are written once, in UTF-8, and turned into Shift-JIS for the cases that run without
  // --utf8.
  auto in_csv = [&](const std::string& utf8) { return c.utf8 ? utf8 : wb::sjis(utf8); };
  temp_dir dir;
  put(dir, "SHEET.DAT", old_sheet());
  put(dir, "DATA.CSV", in_csv("名前,値\n東京,100\n\n,x\n"));
  batch_result r = run_batch(dir.path(), with(c.options, {"to-sheet", "DATA.CSV", "SHEET.DAT"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")),
            new_sheet(wb::string_record("A1", wb::sjis("名前")) +
                      wb::string_record("B1", wb::sjis("値")) +
                      wb::string_record("A2", wb::sjis("東京")) +
                      wb::numeric_record("B2", "100", "100") + wb::string_record("B4", "x")));

  r = run_batch(dir.path(), with(c.options, {"to-csv", "SHEET.DAT", "BACK.CSV"}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Without --lf the rows are parted by CR LF and the last one has no line end, so the LF that
  // closed DATA.CSV does not come back.
  EXPECT_EQ(read_bytes_of(dir.file("BACK.CSV")), in_csv("名前,値\r\n東京,100\r\n\r\n,x"));
}

// The names become part of the test names, where GoogleTest takes letters, digits and underscores
// but no blanks or dashes; the options themselves would not do.
INSTANTIATE_TEST_SUITE_P(Options, BatchLfRoundTrip,
                         ::testing::Values(lf_round_trip_case{"ShiftJis", {}, false},
                                           lf_round_trip_case{"Utf8", {"--utf8"}, true},
                                           lf_round_trip_case{"Rfc4180", {"--rfc4180"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value cut to 80 bytes ends with a whole character, so that the CSV file
// stays Shift-JIS (or UTF-8) through and through.
TEST(Batch, CutValuesKeepWholeCharacters) {
  // One byte and 60 characters of two bytes make 121 bytes. The single a in front shifts the
  // pairs, so the limit of 80 falls between the two bytes of a character.
  std::string sixty = "a";
  for (int i = 0; i < 60; ++i) sixty += "漢";
  // 1 + 39 x 2 = 79: byte 80 would be the first half of the 40th character, so it is left out as
  // well.
  std::string kept = "a";
  for (int i = 0; i < 39; ++i) kept += "漢";
  temp_dir dir;
  put(dir, "SHEET.DAT", wb::bytes(sheet(wb::string_record("A1", wb::sjis(sixty)))));
  batch_result r = run_batch(dir.path(), {"to-csv", "SHEET.DAT", "OUT.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), wb::sjis(kept));
  // In UTF-8 the kept value takes 1 + 39 x 3 = 118 bytes. The cut is measured on the Shift-JIS
  // value, so both forms keep the same characters.
  r = run_batch(dir.path(), {"--utf8", "to-csv", "SHEET.DAT", "UTF8.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("UTF8.CSV")), kept);

  // Now the other direction: the long value comes from the data file and is cut on its way into
  // the worksheet. The worksheet is put back first, because the file there holds the long value.
  put(dir, "SHEET.DAT", old_sheet());
  put(dir, "DATA.CSV", wb::sjis(sixty) + "\r\n");
  r = run_batch(dir.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")),
            new_sheet(wb::string_record("A1", wb::sjis(kept))));
}

// Two column letters that are not both A to Z name no column.
TEST(BatchToCsv, StopsOnTwoLettersOutsideAToZ) {
  temp_dir dir;
  // The code of @ is one below that of A. Counted as a letter it would be 0, and A@ would come to
  // 26 x 1 + 0 = 26, the column of Z, so b would land in a wrong cell without a word.
  put(dir, "SHEET.DAT",
      wb::bytes(sheet(wb::string_record("A1", "a") + wb::string_record("A@1", "b") +
                      wb::string_record("A2", "c"))));
  batch_result r = run_batch(dir.path(), {"to-csv", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "calcconv-batch: SHEET.DAT: 列の範囲の読み取りに失敗しましたので  中止します\n");
  // The stop keeps A1, and the good record A2 behind the bad one is not read any more.
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "a");
}

}  // namespace
