// to-csv --excel: a CSV file that a spreadsheet opens by a double click,
// Japanese intact (UTF-8 with a byte order mark, RFC 4180 quoting, CR LF),
// and to-sheet --excel reading such a file back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

const std::string bom = "\xEF\xBB\xBF";

std::string sheet_of(const std::string& records) { return wb::bytes(wb::with_records(records)); }

// A worksheet of the values a spreadsheet's CSV import trips over.
std::string awkward_records() {
  return wb::string_record("A1", wb::sjis("品名")) +
         wb::string_record("B1", wb::sjis("東京,大阪")) + wb::string_record("C1", "say \"hi\"") +
         wb::string_record("A2", "\xCA\xDE\xC5\xC5") + wb::numeric_record("B2", "120", "120") +
         wb::string_record("C2", "two\rlines") + wb::string_record("D3", wb::sjis("備考"));
}

// The rows as Python's csv module reads the file (as Excel's UTF-8: the
// mark is no part of the first field), each field as UTF-8.
std::vector<std::vector<std::string>> python_rows(const std::string& path) {
  const batch_result r =
      run_in(".", {"/usr/bin/python3", "-c",
                   "import csv, sys\n"
                   "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                   "    for row in csv.reader(f, strict=True):\n"
                   "        print(' '.join(v.encode('utf-8').hex() or '-' for v in row))\n",
                   path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& l : lines_of(r.out)) {
    std::vector<std::string> row;
    std::size_t at = 0;
    while (at <= l.size()) {
      std::size_t end = l.find(' ', at);
      if (end == std::string::npos) end = l.size();
      const std::string hex = l.substr(at, end - at);
      std::string field;
      if (hex != "-")
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
          field += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      row.push_back(field);
      at = end + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ToCsvExcel, Utf8WithAByteOrderMarkQuotedWithCrLf) {
  temp_dir dir;
  write_bytes_to(dir.file("SHEET.DAT"), sheet_of(awkward_records()));
  const batch_result r = run_batch(dir.path(), {"to-csv", "--excel", "SHEET.DAT", "OUT.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), bom +
                                                    "品名,\"東京,大阪\",\"say \"\"hi\"\"\"\r\n"
                                                    "ﾊﾞﾅﾅ,120,\"two\rlines\"\r\n"
                                                    ",,,備考");
  EXPECT_EQ(python_rows(dir.file("OUT.CSV")),
            (std::vector<std::vector<std::string>>{{"品名", "東京,大阪", "say \"hi\""},
                                                   {"ﾊﾞﾅﾅ", "120", "two\rlines"},
                                                   {"", "", "", "備考"}}));
}

// The same bytes however the CSV file is named: a folder of them, the
// standard output, a worksheet of no cells.
TEST(ToCsvExcel, EveryOutputStartsWithTheMark) {
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), sheet_of(wb::string_record("A1", wb::sjis("東京"))));
  write_bytes_to(dir.file("EMPTY.DAT"), sheet_of(""));
  const batch_result folder =
      run_batch(dir.path(), {"--excel", "to-csv", "-d", "out", "A.DAT", "EMPTY.DAT"});
  ASSERT_EQ(folder.exit_code, 0) << folder.err;
  EXPECT_EQ(read_bytes_of(dir.file("out/A.CSV")), bom + "東京");
  EXPECT_EQ(read_bytes_of(dir.file("out/EMPTY.CSV")), bom);
  const batch_result out = run_batch(dir.path(), {"to-csv", "--excel", "A.DAT", "-"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, bom + "東京");
  // Without --excel, no mark.
  const batch_result plain = run_batch(dir.path(), {"to-csv", "--utf8", "--rfc4180", "A.DAT", "-"});
  EXPECT_EQ(plain.out, "東京");
}

// A CSV file that a spreadsheet saved as "CSV UTF-8" (mark, quotes, CR LF)
// goes back into the worksheet; what to-csv --excel wrote gives the same
// worksheet again.
TEST(ToSheetExcel, ReadsWhatToCsvExcelWrote) {
  temp_dir dir;
  const std::string sheet = sheet_of(awkward_records());
  write_bytes_to(dir.file("SHEET.DAT"), sheet);
  ASSERT_EQ(run_batch(dir.path(), {"to-csv", "--excel", "SHEET.DAT", "OUT.CSV"}).exit_code, 0);
  const batch_result back = run_batch(dir.path(), {"to-sheet", "--excel", "OUT.CSV", "SHEET.DAT"});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const batch_result again = run_batch(dir.path(), {"to-csv", "--excel", "SHEET.DAT", "AGAIN.CSV"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_bytes_of(dir.file("AGAIN.CSV")), read_bytes_of(dir.file("OUT.CSV")));
  EXPECT_EQ(read_bytes_of(dir.file("working.bak")), sheet);
}

struct wrong_call {
  const char* name;
  std::vector<std::string> arguments;
  std::string line;
};
void PrintTo(const wrong_call& c, std::ostream* os) { *os << c.name; }

class ExcelWrongCall : public ::testing::TestWithParam<wrong_call> {};

TEST_P(ExcelWrongCall, IsRefusedWithNothingMade) {
  temp_dir dir;
  write_bytes_to(dir.file("A.DAT"), sheet_of(wb::string_record("A1", "a")));
  const batch_result r = run_batch(dir.path(), GetParam().arguments, english_locale);
  EXPECT_EQ(r.exit_code, 2);
  ASSERT_FALSE(lines_of(r.err).empty());
  EXPECT_EQ(lines_of(r.err)[0], GetParam().line);
  EXPECT_EQ(read_bytes_of(dir.file("A.DAT")), sheet_of(wb::string_record("A1", "a")));
  EXPECT_FALSE(file_exists(dir.file("A.xlsx")));
  EXPECT_FALSE(file_exists(dir.file("A.CSV")));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ExcelWrongCall,
    ::testing::Values(
        wrong_call{"ForToXlsx",
                   {"--excel", "to-xlsx", "A.DAT", "A.xlsx"},
                   "calcconv-batch: option '--excel' is for to-csv and to-sheet only"},
        wrong_call{"ForInfo",
                   {"info", "--excel", "A.DAT"},
                   "calcconv-batch: option '--excel' is for to-csv and to-sheet only"},
        wrong_call{"WithShiftJis",
                   {"--excel", "--encoding=sjis", "to-csv", "A.DAT", "A.CSV"},
                   "calcconv-batch: options '--excel' and '--encoding=sjis' exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
