// How calcconv-batch to-sheet takes the CSV file's character set: found
// from its bytes unless told, and said with --verbose.
#include <gtest/gtest.h>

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

struct encoding_case {
  const char* label;
  std::vector<std::string> options;
  std::string data;
  const char* taken;  // what --verbose says
  std::string records;
  // What is said without --verbose (and with it instead of `taken`): for a
  // file valid both as UTF-8 and as Shift-JIS, which one was taken and how
  // to take the other.
  const char* note = nullptr;
};

// A failing case is reported by its name.
void PrintTo(const encoding_case& c, std::ostream* os) { *os << c.label; }

class BatchEncoding : public testing::TestWithParam<encoding_case> {};

TEST_P(BatchEncoding, DecidesHowTheCsvFileIsRead) {
  const encoding_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(wb::string_record("A1", "old"))));
  write_bytes_to(dir.file("DATA.CSV"), c.data);
  std::vector<std::string> call = c.options;
  for (const char* a : {"to-sheet", "DATA.CSV", "SHEET.DAT"}) call.push_back(a);
  batch_result r = run_batch(dir.path(), call);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string note = c.note ? std::string("calcconv-batch: DATA.CSV: ") + c.note + "\n" : "";
  EXPECT_EQ(r.err, note) << "only a file that reads both ways is told without --verbose";
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), wb::bytes(sheet(c.records)));

  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(wb::string_record("A1", "old"))));
  call.insert(call.begin(), "--verbose");
  r = run_batch(dir.path(), call);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, std::string("calcconv-batch: DATA.CSV: ") + (c.note ? c.note : c.taken) + "\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), wb::bytes(sheet(c.records)));
}

// 900 lines of "東京,N" in UTF-8 (some ten buffers), and the records they
// make.
constexpr int long_file_lines = 900;
std::string long_utf8_file() {
  std::string data;
  for (int row = 1; row <= long_file_lines; ++row) data += "東京," + std::to_string(row) + "\r\n";
  return data;
}
std::string long_utf8_records() {
  std::string records;
  for (int row = 1; row <= long_file_lines; ++row) {
    const std::string line = std::to_string(row);
    records += wb::string_record("A" + line, wb::sjis("東京")) +
               wb::numeric_record("B" + line, line, line);
  }
  return records;
}

const char* const as_utf8_by_mark = "UTF-8として読みます（バイト順マーク）。";
const char* const as_utf8 = "UTF-8として読みます。";
const char* const as_shift_jis = "シフトJISとして読みます。";
const char* const as_shift_jis_not_utf8 =
    "シフトJISとして読みます。UTF-8としても読めるファイルです。UTF-8として読むには "
    "--encoding=utf8 を付けてください。";
const char* const as_utf8_not_shift_jis =
    "UTF-8として読みます。シフトJISとしても読めるファイルです。シフトJISとして読むには "
    "--encoding=sjis を付けてください。";

const encoding_case encoding_cases[] = {
    {"ByteOrderMarkIsUtf8AndNoPartOfA1",
     {},
     "\xEF\xBB\xBF表,x\r\n",
     as_utf8_by_mark,
     wb::string_record("A1", wb::sjis("表")) + wb::string_record("B1", "x")},
    {"ByteOrderMarkBeforeAsciiIsUtf8",
     {},
     "\xEF\xBB\xBF"
     "a\r\n",
     as_utf8_by_mark,
     wb::string_record("A1", "a")},
    {"Utf8WithoutMarkThatIsNoShiftJis",
     {},
     "あ,い\r\nう",
     as_utf8,
     wb::string_record("A1", wb::sjis("あ")) + wb::string_record("B1", wb::sjis("い")) +
         wb::string_record("A2", wb::sjis("う"))},
    {"PureAsciiIsMovedAsBytes",
     {},
     "a,b\r\n",
     as_shift_jis,
     wb::string_record("A1", "a") + wb::string_record("B1", "b")},
    {"ShiftJisIsMovedAsBytes",
     {},
     wb::sjis("表,計算\r\n"),
     as_shift_jis,
     wb::string_record("A1", wb::sjis("表")) + wb::string_record("B1", wb::sjis("計算"))},
    {"HalfWidthKatakanaThatIsAlsoUtf8IsShiftJis",
     {},
     "\xDE\xB1,\xC2\xB1\r\n",
     as_shift_jis,
     wb::string_record("A1", "\xDE\xB1") + wb::string_record("B1", "\xC2\xB1"),
     as_shift_jis_not_utf8},
    // Japanese in UTF-8 is mostly valid Shift-JIS too: its three-byte
    // sequences tell it.
    {"ThreeByteUtf8ThatIsAlsoShiftJisIsUtf8",
     {},
     "\xE8\xA1\xA8",  // 表 in UTF-8; in Shift-JIS a kanji and a half-width katakana
     as_utf8,
     wb::string_record("A1", wb::sjis("表")),
     as_utf8_not_shift_jis},
    {"Utf8TokyoIsUtf8",
     {},
     "東京",
     as_utf8,
     wb::string_record("A1", wb::sjis("東京")),
     as_utf8_not_shift_jis},
    {"Utf8DataFileWithHeadIsUtf8",
     {},
     "名前,値\r\n東京,100\r\n",
     as_utf8,
     wb::string_record("A1", wb::sjis("名前")) + wb::string_record("B1", wb::sjis("値")) +
         wb::string_record("A2", wb::sjis("東京")) + wb::numeric_record("B2", "100", "100"),
     as_utf8_not_shift_jis},
    {"Utf8ItemAndCityIsUtf8",
     {},
     "品名,大阪\r\n",
     as_utf8,
     wb::string_record("A1", wb::sjis("品名")) + wb::string_record("B1", wb::sjis("大阪")),
     as_utf8_not_shift_jis},
    {"ShiftJisTokyoOsakaIsMovedAsBytes",
     {},
     wb::sjis("東京,大阪\r\n"),
     as_shift_jis,
     wb::string_record("A1", wb::sjis("東京")) + wb::string_record("B1", wb::sjis("大阪"))},
    {"ShiftJisHalfWidthKatakanaIsMovedAsBytes",
     {},
     wb::sjis("ﾃﾞｰﾀ,ｶﾅ\r\n"),
     as_shift_jis,
     wb::string_record("A1", wb::sjis("ﾃﾞｰﾀ")) + wb::string_record("B1", wb::sjis("ｶﾅ"))},
    // ﾃｽ in Shift-JIS is also ý in UTF-8: moved as bytes.
    {"ShiftJisKatakanaThatIsTwoByteUtf8IsMovedAsBytes",
     {},
     "\xC3\xBD",
     as_shift_jis,
     wb::string_record("A1", "\xC3\xBD"),
     as_shift_jis_not_utf8},
    {"Utf8ByteOrderMarkBeforeTokyo",
     {},
     "\xEF\xBB\xBF東京,100\r\n",
     as_utf8_by_mark,
     wb::string_record("A1", wb::sjis("東京")) + wb::numeric_record("B1", "100", "100")},
    {"TwoByteUtf8ThatIsNoShiftJisIsUtf8",
     {},
     "\xC3\x97\r\n",  // ×: in Shift-JIS a katakana, then a lead byte before CR
     as_utf8,
     wb::string_record("A1", wb::sjis("×"))},
    {"ValidInNeitherIsMovedAsBytes",
     {},
     "a\xFF,b\r\n",
     as_shift_jis,
     wb::string_record("A1", "a\xFF") + wb::string_record("B1", "b")},
    {"Utf8CutOffAtTheEndIsShiftJisBytes",
     {},
     "\xE3\x81",  // the start of あ; in Shift-JIS one kanji
     as_shift_jis,
     wb::string_record("A1", "\xE3\x81")},
    // The check reads the file as Shift-JIS and finds the character set
    // from the same bytes; what tells it comes buffers into the file.
    {"Utf8ToldOnlyBuffersIntoTheFileIsCheckedAgainAsUtf8",
     {},
     std::string(30000, ',') + "\r\n" + "あ\r\n",
     as_utf8,
     wb::string_record("A2", wb::sjis("あ"))},
    // A long UTF-8 file: its Japanese is found all through it, buffer after
    // buffer.
    {"LongUtf8FileIsUtf8",
     {},
     long_utf8_file(),
     as_utf8,
     long_utf8_records(),
     as_utf8_not_shift_jis},
    {"ShiftJisToldOnlyBuffersIntoTheFile",
     {},
     std::string(30000, ',') + "\r\n" + wb::sjis("表") + "\r\n",
     as_shift_jis,
     wb::string_record("A2", wb::sjis("表"))},
    // Short text with a character of two bytes in UTF-8 is also Shift-JIS
    // (é is ﾃｩ): read as the interactive program reads it, and told.
    {"TwoByteUtf8ThatIsAlsoShiftJisIsShiftJisAndTold",
     {},
     "a,\xC3\xA9\n",
     as_shift_jis,
     wb::string_record("A1", "a") + wb::string_record("B1", "\xC3\xA9"),
     as_shift_jis_not_utf8},
    {"SjisAsToldKeepsUtf8Bytes",
     {"--encoding=sjis"},
     "あ\r\n",
     as_shift_jis,
     wb::string_record("A1", "\xE3\x81\x82")},
    {"Utf8AsTold", {"--encoding=utf8"}, "a\r\n", as_utf8, wb::string_record("A1", "a")},
    {"Utf8OptionIsUtf8AsTold", {"--utf8"}, "表", as_utf8, wb::string_record("A1", wb::sjis("表"))},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchEncoding, testing::ValuesIn(encoding_cases),
                         [](const testing::TestParamInfo<encoding_case>& info) {
                           return std::string(info.param.label);
                         });

// The line for a file that reads both ways is no warning of a value: --quiet
// drops it, an encoding given drops it, and --check tells it too.
TEST(BatchEncodingReadBothWays, IsToldUnlessQuietOrGiven) {
  struct call_case {
    std::vector<std::string> call;
    std::string err;
  };
  const std::string note = std::string("calcconv-batch: DATA.CSV: ") + as_shift_jis_not_utf8 + "\n";
  const call_case cases[] = {
      {{"to-sheet", "DATA.CSV", "SHEET.DAT"}, note},
      {{"--quiet", "to-sheet", "DATA.CSV", "SHEET.DAT"}, ""},
      {{"--encoding=sjis", "to-sheet", "DATA.CSV", "SHEET.DAT"}, ""},
      {{"--encoding=auto", "to-sheet", "DATA.CSV", "SHEET.DAT"}, note},
      {{"to-sheet", "--check", "DATA.CSV", "SHEET.DAT"},
       note + "calcconv-batch: SHEET.DAT: 2個のセルを書き込みます。データブロックは30バイト、"
              "残りは65505バイトです（最大65535バイト）。\n"},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.call));
    temp_dir dir;
    write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet(wb::string_record("A1", "old"))));
    write_bytes_to(dir.file("DATA.CSV"), "a,\xC3\xA9\n");
    const batch_result r = run_batch(dir.path(), c.call);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(BatchEncodingAtAStop, IsFoundFromTheWholeFileWhereTheCheckStoppedEarly) {
  temp_dir dir;
  const std::string sheet_before = wb::bytes(sheet(wb::string_record("A1", "old")));
  write_bytes_to(dir.file("SHEET.DAT"), sheet_before);
  // A value in column 703 (one past ZZ) stops the check in its first line;
  // the first character that is not ASCII comes buffers later.
  write_bytes_to(dir.file("DATA.CSV"),
                 std::string(702, ',') + "x\r\n" + std::string(30000, ',') + "\r\nあ\r\n");
  batch_result r = run_batch(dir.path(), {"--verbose", "to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_GE(lines_of(r.err).size(), 2u) << r.err;
  EXPECT_EQ(lines_of(r.err)[0], std::string("calcconv-batch: DATA.CSV: ") + as_utf8);
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), sheet_before);
}

// A four-byte sequence tells UTF-8 as a three-byte one does; this one has
// no Shift-JIS form, so the value is refused and the worksheet kept.
TEST(BatchEncodingOfFourByteUtf8, IsUtf8) {
  temp_dir dir;
  const std::string sheet_before = wb::bytes(sheet(wb::string_record("A1", "old")));
  write_bytes_to(dir.file("SHEET.DAT"), sheet_before);
  write_bytes_to(dir.file("DATA.CSV"), "a,\xF0\x9F\x98\x80\r\n");
  batch_result r = run_batch(dir.path(), {"--verbose", "to-sheet", "DATA.CSV", "SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_GE(lines_of(r.err).size(), 2u) << r.err;
  EXPECT_EQ(lines_of(r.err)[0], std::string("calcconv-batch: DATA.CSV: ") + as_utf8);
  EXPECT_NE(lines_of(r.err)[1].find("1行目2列目の値はシフトJISに変換できません。"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), sheet_before);
}

TEST(BatchEncodingOfStandardInput, IsFoundFromItsCopy) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), wb::bytes(sheet("")));
  write_bytes_to(dir.file("DATA.CSV"), "\xEF\xBB\xBF表\r\n");
  batch_result r = run_in(
      dir.path(), {"/bin/sh", "-c", "cat DATA.CSV | \"$BATCH\" --verbose to-sheet - SHEET.DAT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, std::string("calcconv-batch: -: ") + as_utf8_by_mark + "\n");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")),
            wb::bytes(sheet(wb::string_record("A1", wb::sjis("表")))));
}

TEST(BatchEncodingOption, TakesOnlyItsThreeValues) {
  temp_dir dir;
  batch_result r =
      run_batch(dir.path(), {"--encoding=latin1", "to-sheet", "A", "B"}, english_locale);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(lines_of(r.err).at(0),
            "calcconv-batch: invalid encoding 'latin1' (auto, sjis or utf8)");
}

}  // namespace
