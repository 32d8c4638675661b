// calcconv-batch to-xlsx as a person prints the workbook: each sheet one
// page wide and as many tall as it takes, landscape when it is wide, the
// worksheet's file name in the page header; read back with openpyxl, and
// printed for real by Gnumeric. And the CSV file opened in Gnumeric as the
// README tells.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"
#include "xlsx_read.h"

namespace wb = worksheet_builder;

namespace {

// A worksheet of `columns` by `rows` cells, each holding `value`.
std::string block_sheet(int columns, int rows, const std::string& value = "x") {
  std::string records;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      records += wb::string_record(wb::column_letters(c) + std::to_string(r), value);
  return wb::bytes(wb::with_records(records));
}

// How a sheet prints, as openpyxl reads its page setup.
struct print_setup {
  std::string sheet;
  bool fit_to_page = false;
  int fit_width = -1;   // pages wide (1 when the file leaves the default)
  int fit_height = -1;  // pages tall, 0: as many as it takes
  std::string orientation;
  std::string header;  // the middle of the odd pages' header, as written
  std::string header_sides;
};

std::vector<print_setup> print_setups_of(const std::string& path) {
  const batch_result r = run_in(
      ".", {"/usr/bin/python3", "-c",
            "import sys, openpyxl\n"
            "h = lambda s: (s or '').encode('utf-8').hex() or '-'\n"
            "for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:\n"
            "    p = ws.page_setup\n"
            "    o = ws.oddHeader\n"
            "    print(h(ws.title), int(bool(ws.sheet_properties.pageSetUpPr.fitToPage)),\n"
            "          1 if p.fitToWidth is None else p.fitToWidth,\n"
            "          1 if p.fitToHeight is None else p.fitToHeight, p.orientation or 'default',\n"
            "          h(o.center.text), h((o.left.text or '') + (o.right.text or '')))\n",
            path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<print_setup> setups;
  for (const std::string& line : lines_of(r.out)) {
    char title[512], orientation[32], header[2048], sides[2048];
    print_setup s;
    int fit = 0;
    if (std::sscanf(line.c_str(), "%511s %d %d %d %31s %2047s %2047s", title, &fit, &s.fit_width,
                    &s.fit_height, orientation, header, sides) != 7) {
      ADD_FAILURE() << "page setup line: " << line;
      continue;
    }
    s.sheet = unhex(title);
    s.fit_to_page = fit == 1;
    s.orientation = orientation;
    s.header = std::strcmp(header, "-") == 0 ? "" : unhex(header);
    s.header_sides = std::strcmp(sides, "-") == 0 ? "" : unhex(sides);
    setups.push_back(s);
  }
  return setups;
}

struct print_case {
  const char* label;
  std::string file;   // the worksheet's name
  int columns, rows;  // of cells
  std::string value;  // in each cell
  const char* orientation;
  std::string header;  // the middle of the header, as the file holds it
};

void PrintTo(const print_case& c, std::ostream* os) { *os << c.label; }

const print_case print_cases[] = {
    {"Narrow", "NARROW.DAT", 3, 5, "x", "portrait", "NARROW.DAT"},
    // 40 columns of the default width, 3 rows: wider than the page and
    // than it is tall.
    {"Wide", "WIDE.DAT", 40, 3, "x", "landscape", "WIDE.DAT"},
    // One cell: narrower than a portrait page, though wider than tall.
    {"OneCell", "ONE.DAT", 1, 1, "x", "portrait", "ONE.DAT"},
    // 12 columns (576 points) are wider than the page, but 60 rows (900
    // points) are taller still.
    {"WideAndTall", "LIST.DAT", 12, 60, "x", "portrait", "LIST.DAT"},
    // Four columns of long texts are wide.
    {"LongTexts", "NOTES.DAT", 4, 2, std::string(50, 'w'), "landscape", "NOTES.DAT"},
    // "&" starts a field of the header: written twice, it is one "&".
    {"Ampersand", "R&D.DAT", 2, 2, "x", "portrait", "R&&D.DAT"},
    {"ShiftJisName", wb::sjis("売上") + ".DAT", 2, 2, "x", "portrait", "売上.DAT"},
};

class ToXlsxPrint : public ::testing::TestWithParam<print_case> {};

TEST_P(ToXlsxPrint, FitsEachSheetToThePageWidthWithItsFileInTheHeader) {
  const print_case& c = GetParam();
  temp_dir dir;
  write_bytes_to(dir.file(c.file), block_sheet(c.columns, c.rows, c.value));
  const batch_result r = run_batch(dir.path(), {"to-xlsx", c.file, "out.xlsx"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<print_setup> setups = print_setups_of(dir.file("out.xlsx"));
  ASSERT_EQ(setups.size(), 1u);
  const print_setup& s = setups[0];
  EXPECT_TRUE(s.fit_to_page);
  EXPECT_EQ(s.fit_width, 1);
  EXPECT_EQ(s.fit_height, 0);
  EXPECT_EQ(s.orientation, c.orientation);
  EXPECT_EQ(s.header, c.header);
  EXPECT_EQ(s.header_sides, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ToXlsxPrint, ::testing::ValuesIn(print_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ToXlsxPrintBook, EachSheetHasItsOwnSetupAndHeader) {
  temp_dir dir;
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  write_bytes_to(dir.file("a/SALES.DAT"), block_sheet(2, 2));
  write_bytes_to(dir.file("WIDE.DAT"), block_sheet(40, 3));
  const batch_result r =
      run_batch(dir.path(), {"to-xlsx", "--book", "all.xlsx", "a/SALES.DAT", "WIDE.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<print_setup> setups = print_setups_of(dir.file("all.xlsx"));
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[0].sheet, "SALES");
  EXPECT_EQ(setups[0].orientation, "portrait");
  EXPECT_EQ(setups[0].header, "SALES.DAT");
  EXPECT_EQ(setups[1].sheet, "WIDE");
  EXPECT_EQ(setups[1].orientation, "landscape");
  EXPECT_EQ(setups[1].header, "WIDE.DAT");
  for (const print_setup& s : setups) {
    EXPECT_TRUE(s.fit_to_page) << s.sheet;
    EXPECT_EQ(s.fit_width, 1) << s.sheet;
    EXPECT_EQ(s.fit_height, 0) << s.sheet;
  }
}

// A tool the test needs: missing, it skips, and under CI=true it fails.
bool have_tool(const char* path) {
  if (::access(path, X_OK) == 0) return true;
  const char* ci = std::getenv("CI");
  if (ci && std::strcmp(ci, "true") == 0) ADD_FAILURE() << path << " is not installed";
  return false;
}

int pdf_pages(const std::string& pdf) {
  const batch_result r = run_in(".", {"/usr/bin/pdfinfo", pdf});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const std::string& line : lines_of(r.out))
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  ADD_FAILURE() << "no page count: " << r.out;
  return -1;
}

// Printed for real: Gnumeric makes a PDF of the workbook as its print
// setup asks. 40 columns of the default width print on 5 pages without it.
TEST(ToXlsxPrintReal, AWideSheetPrintsOnOnePageWidth) {
  if (!have_tool("/usr/bin/ssconvert") || !have_tool("/usr/bin/pdfinfo"))
    SKIP_WITHOUT_TOOL() << "ssconvert or pdfinfo is not installed";
  temp_dir dir;
  write_bytes_to(dir.file("WIDE.DAT"), block_sheet(40, 3));
  // Long enough for more than one page tall: still one page wide.
  write_bytes_to(dir.file("LONG.DAT"), block_sheet(40, 600));
  for (const char* name : {"WIDE", "LONG"}) {
    SCOPED_TRACE(name);
    const std::string stem = name;
    ASSERT_EQ(run_batch(dir.path(), {"to-xlsx", stem + ".DAT", stem + ".xlsx"}).exit_code, 0);
    const batch_result printed =
        run_in(dir.path(), {"/usr/bin/ssconvert", stem + ".xlsx", stem + ".pdf"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    const int pages = pdf_pages(dir.file(stem + ".pdf"));
    if (stem == "WIDE") {
      EXPECT_EQ(pages, 1);
    } else {
      // 600 rows fitted to the width of the page: a few pages tall,
      // each the whole width (one page per band of rows).
      EXPECT_GE(pages, 2);
      EXPECT_LE(pages, 6);
    }
  }
}

// SALES.DAT of Japanese, half-width katakana and a text that begins with
// "=", and calcconv-batch's default Shift-JIS SALES.CSV of it.
void make_sales_csv(const temp_dir& dir) {
  write_bytes_to(dir.file("SALES.DAT"),
                 wb::bytes(wb::with_records(wb::string_record("A1", wb::sjis("品名")) +
                                            wb::string_record("B1", "=1+2") +
                                            wb::string_record("A2", "\xCA\xDE\xC5\xC5"))));
  ASSERT_EQ(run_batch(dir.path(), {"to-csv", "SALES.DAT", "SALES.CSV"}).exit_code, 0);
}

// The README's command opens the default Shift-JIS CSV file in Gnumeric with
// the Japanese intact; there a text that begins with "=" becomes a formula,
// which the workbook keeps as text.
TEST(SharedFiles, GnumericOpensTheShiftJisCsvAndTheWorkbookKeepsEqualsText) {
  if (!have_tool("/usr/bin/ssconvert")) SKIP_WITHOUT_TOOL() << "ssconvert is not installed";
  temp_dir dir;
  ASSERT_NO_FATAL_FAILURE(make_sales_csv(dir));
  batch_result r = run_in(dir.path(), {"/usr/bin/ssconvert", "-I", "Gnumeric_stf:stf_csvtab",
                                       "--import-encoding=CP932", "SALES.CSV", "SALES.gnumeric"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_in(dir.path(), {"/usr/bin/ssconvert", "SALES.gnumeric", "back.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("back.csv")), "品名,3\nﾊﾞﾅﾅ,\n");

  ASSERT_EQ(run_batch(dir.path(), {"to-xlsx", "SALES.DAT", "sales.xlsx"}).exit_code, 0);
  for (const char* reader : {"openpyxl", "gnumeric"}) {
    SCOPED_TRACE(reader);
    const auto cells = cells_of_sheet(read_workbook(dir.file("sales.xlsx"), reader), "SALES");
    ASSERT_TRUE(cells.count({1, 2}));
    EXPECT_EQ(cells.at({1, 2}).kind, 's');
    EXPECT_EQ(cells.at({1, 2}).value, "=1+2");
  }
}

// The README's filter options open the default Shift-JIS CSV file in
// LibreOffice with the Japanese intact (read back as UTF-8 through its own
// CSV export); there too a text that begins with "=" becomes a formula.
TEST(SharedFiles, LibreOfficeOpensTheShiftJisCsvByTheReadmeFilter) {
  if (!have_tool("/usr/bin/soffice")) SKIP_WITHOUT_TOOL() << "LibreOffice is not installed";
  temp_dir dir;
  ASSERT_NO_FATAL_FAILURE(make_sales_csv(dir));
  // LibreOffice keeps its profile in HOME: the test's own folder.
  const batch_result r =
      run_in(dir.path(), {"/usr/bin/env", "HOME=" + dir.path(), "/usr/bin/soffice", "--headless",
                          "--infilter=Text - txt - csv (StarCalc):44,34,60,1", "--convert-to",
                          "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.file("back"),
                          "SALES.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("back/SALES.csv")), "品名,3\nﾊﾞﾅﾅ,\n");
}

}  // namespace
