// The spreadsheet forms of to-csv (--excel, --rfc4180) put every cell where
// the workbook of to-xlsx puts it: records out of order and cells given
// twice included. Each CSV file is read back with Python's csv module and
// compared with the workbook as openpyxl reads it; to-sheet --excel takes
// the CSV file back to the same cells.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;

namespace {

void put(const temp_dir& dir, const std::string& name, const std::string& bytes) {
  write_bytes_to(dir.file(name), bytes);
}

std::string sheet_of(const std::string& records) { return wb::bytes(wb::with_records(records)); }

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The non-empty fields of a CSV file as Python's csv module reads it (in
// `encoding`), each as UTF-8, by (row, column) from 1.
std::map<cell_key, std::string> python_fields(const std::string& path,
                                              const std::string& encoding) {
  const batch_result r =
      run_in(".", {"/usr/bin/python3", "-c",
                   "import csv, sys\n"
                   "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
                   "    for r, row in enumerate(csv.reader(f, strict=True), start=1):\n"
                   "        for c, v in enumerate(row, start=1):\n"
                   "            if v: print(r, c, v.encode('utf-8').hex())\n",
                   path, encoding});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<cell_key, std::string> fields;
  for (const std::string& l : lines_of(r.out)) {
    const std::size_t a = l.find(' ');
    const std::size_t b = l.find(' ', a + 1);
    fields[{std::stoi(l.substr(0, a)), std::stoi(l.substr(a + 1, b - a - 1))}] =
        unhex(l.substr(b + 1));
  }
  return fields;
}

struct places_case {
  const char* name;
  std::string records;
  // The cells as a spreadsheet must see them (UTF-8), by (row, column).
  std::map<cell_key, std::string> cells;
};
void PrintTo(const places_case& c, std::ostream* os) { *os << c.name; }

std::vector<places_case> places_cases() {
  using wb::string_record;
  return {
      {"RepeatedCellOfQuotedPieces",
       string_record("A1", "x") + string_record("A1", "a,b") + string_record("B1", "c"),
       {{{1, 1}, "a,b"}, {{1, 2}, "c"}}},
      {"RecordFurtherLeft",
       string_record("B1", "say \"hi\"") + string_record("A1", "a"),
       {{{1, 1}, "a"}, {{1, 2}, "say \"hi\""}}},
      {"RecordInAnEarlierRow",
       string_record("A2", "z") + string_record("A1", "y,1") + string_record("B2", "w"),
       {{{1, 1}, "y,1"}, {{2, 1}, "z"}, {{2, 2}, "w"}}},
      {"RepeatedWithAnEmptyValue",
       string_record("A1", "x") + string_record("B1", "y") + string_record("A1", ""),
       {{{1, 2}, "y"}}},
      {"RepeatedAfterOtherCells",
       string_record("A1", "1") + string_record("B1", "2") + string_record("C1", "3") +
           string_record("B1", "two\rlines") + string_record("A3", "end"),
       {{{1, 1}, "1"}, {{1, 2}, "two\rlines"}, {{1, 3}, "3"}, {{3, 1}, "end"}}},
      {"RepeatedInOrderTwice",
       string_record("A1", "p") + string_record("A1", "q") + string_record("A1", "r,s"),
       {{{1, 1}, "r,s"}}},
      {"TwoLetterColumnsOutOfOrder",
       string_record("AB2", "ab") + string_record("Z2", "z") + string_record("AA1", "\"") +
           string_record("B999", "last"),
       {{{1, 27}, "\""}, {{2, 26}, "z"}, {{2, 28}, "ab"}, {{999, 2}, "last"}}},
      {"JapaneseOutOfOrder",
       string_record("B1", wb::sjis("東京,大阪")) + string_record("A1", wb::sjis("品名")),
       {{{1, 1}, "品名"}, {{1, 2}, "東京,大阪"}}},
      {"InOrder",
       string_record("A1", "a") + string_record("C1", "c,d") + string_record("B2", "b"),
       {{{1, 1}, "a"}, {{1, 3}, "c,d"}, {{2, 2}, "b"}}},
  };
}

struct form_case {
  const char* name;
  const char* csv;
  std::vector<std::string> options;
  const char* encoding;  // of the CSV file, as Python names it
};

class SpreadsheetCsv : public ::testing::TestWithParam<places_case> {};

TEST_P(SpreadsheetCsv, EveryCellWhereTheWorkbookPutsIt) {
  const places_case& c = GetParam();
  const form_case forms[] = {{"excel", "EXCEL.CSV", {"--excel"}, "utf-8-sig"},
                             {"rfc4180", "RFC.CSV", {"--rfc4180"}, "cp932"}};
  temp_dir dir;
  put(dir, "S.DAT", sheet_of(c.records));
  const batch_result book = run_batch(dir.path(), {"to-xlsx", "S.DAT", "s.xlsx"});
  ASSERT_EQ(book.exit_code, 0) << book.err;
  std::map<cell_key, std::string> in_book;
  for (const auto& [place, cell] :
       cells_of_sheet(read_workbook(dir.file("s.xlsx"), "openpyxl"), "S"))
    in_book[place] = cell.value;
  EXPECT_EQ(in_book, c.cells) << "the workbook";

  for (const form_case& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<std::string> call = form.options;
    call.insert(call.end(), {"to-csv", "S.DAT", form.csv});
    const batch_result to_csv = run_batch(dir.path(), call);
    ASSERT_EQ(to_csv.exit_code, 0) << to_csv.err;
    EXPECT_EQ(python_fields(dir.file(form.csv), form.encoding), c.cells);
    // The same warnings as the workbook, in its words.
    EXPECT_EQ(to_csv.err, book.err);
  }

  // Back into a worksheet and out again: the same cells, in order now.
  put(dir, "BACK.DAT", sheet_of(""));
  const batch_result back = run_batch(dir.path(), {"--excel", "to-sheet", "EXCEL.CSV", "BACK.DAT"});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const batch_result again = run_batch(dir.path(), {"--excel", "to-csv", "BACK.DAT", "AGAIN.CSV"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "") << "every record in order";
  EXPECT_EQ(python_fields(dir.file("AGAIN.CSV"), "utf-8-sig"), c.cells);
}

INSTANTIATE_TEST_SUITE_P(Worksheets, SpreadsheetCsv, ::testing::ValuesIn(places_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The default form keeps the DOS program's bytes: a repeated or earlier
// record follows the value before it; the warning says so.
TEST(SpreadsheetCsv, TheDefaultFormKeepsTheDosBytes) {
  temp_dir dir;
  put(dir, "S.DAT",
      sheet_of(wb::string_record("A1", "x") + wb::string_record("A1", "a,b") +
               wb::string_record("B1", "c") + wb::string_record("A1", "y")));
  const batch_result r = run_batch(dir.path(), {"to-csv", "S.DAT", "S.CSV"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes_of(dir.file("S.CSV")), "xa,b,cy");
  EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err;
}

// A stop of the record reader keeps the cells before it, in their places.
TEST(SpreadsheetCsv, AStopKeepsTheCellsBeforeItInTheirPlaces) {
  temp_dir dir;
  put(dir, "S.DAT",
      sheet_of(wb::string_record("B1", "b") + wb::string_record("A1", "a") +
               wb::string_record("ABCD1", "bad") + wb::string_record("C1", "c")));
  const batch_result r = run_batch(dir.path(), {"--excel", "to-csv", "S.DAT", "S.CSV"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_bytes_of(dir.file("S.CSV")),
            "\xEF\xBB\xBF"
            "a,b");
}

}  // namespace
