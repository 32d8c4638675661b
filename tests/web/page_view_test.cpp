// The web page's view of a worksheet: the cells and the message lines of
// to-csv --utf8 --rfc4180 as values, held to calcconv-batch's own run of the
// same file. Each view is made in a process of its own (as the page makes
// each in an instance of its own) and read back from its JSON by Python's
// json module, strictly.
#include "web/page_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/batch_messages.h"
#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;

// Reads the view's JSON (refusing anything that is not JSON, a raw control
// character in a string included) and prints it as lines: "exit N", then
// "cell ROW COLUMN HEX" for each cell and "message PLACE ROW COLUMN HEX"
// for each message line ("-" for a null), the texts as the hex of their
// UTF-8.
const char* const json_reader = R"(
import json, sys
o = json.loads(open(sys.argv[1], encoding='utf-8').read())
assert list(o) == ['exit_code', 'cells', 'messages'], list(o)
assert type(o['exit_code']) is int
print('exit', o['exit_code'])
for cell in o['cells']:
    row, column, value = cell
    assert type(row) is int and type(column) is int and type(value) is str, cell
    print('cell', row, column, value.encode('utf-8').hex())
for m in o['messages']:
    assert list(m) == ['place', 'row', 'column', 'line'], list(m)
    assert m['place'] in (None, 'worksheet_cell', 'data_file_value'), m
    assert (m['row'] is None) == (m['place'] is None) == (m['column'] is None), m
    show = lambda v: '-' if v is None else str(v)
    print('message', show(m['place']), show(m['row']), show(m['column']),
          m['line'].encode('utf-8').hex())
)";

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

struct read_view {
  int exit_code = -1;
  std::vector<page_cell> cells;
  std::vector<page_message> messages;
  std::string standard_error;  // of the process that made the view
};

// The JSON of a view read back by the Python reader.
read_view read_back(const std::string& json_path, const std::string& folder) {
  read_view view;
  const batch_result r =
      run_in(folder, {"/usr/bin/python3", "-c", json_reader, json_path}, "C.UTF-8");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const std::string& line : lines_of(r.out)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t space; (space = line.find(' ', at)) != std::string::npos; at = space + 1)
      f.push_back(line.substr(at, space - at));
    f.push_back(line.substr(at));
    if (f[0] == "exit") view.exit_code = std::stoi(f[1]);
    if (f[0] == "cell") view.cells.push_back({std::stoi(f[1]), std::stoi(f[2]), unhex(f[3])});
    if (f[0] == "message") {
      page_message m;
      m.place = f[1] == "worksheet_cell"    ? message_place::worksheet_cell
                : f[1] == "data_file_value" ? message_place::data_file_value
                                            : message_place::none;
      if (f[2] != "-") m.row = std::stoi(f[2]);
      if (f[3] != "-") m.column = std::stoi(f[3]);
      m.line = unhex(f[4]);
      view.messages.push_back(m);
    }
  }
  return view;
}

// The view of `worksheet` in `folder`, made in a child process in the
// locale given, read back from its JSON.
read_view view_in_child(const std::string& folder, const std::string& worksheet,
                        const char* locale) {
  temp_dir scratch;  // outside the folder
  const std::string json_path = scratch.file("view.json");
  const std::string err_path = scratch.file("err");
  const std::string csv_path = scratch.file("view.csv");
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(err, 2);
    use_batch_messages_in(locale);
    const std::string json = page_view_json(view_worksheet(worksheet.c_str(), csv_path.c_str()));
    write_bytes_to(json_path, json);
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (::access("/usr/bin/python3", X_OK) != 0) return {};
  read_view view = read_back(json_path, folder);
  view.standard_error = read_bytes_of(err_path);
  return view;
}

// Cells in row and column order laid out as to-csv --utf8 --rfc4180 lays
// them out: CR LF between rows, a comma before each column, a value with
// a comma, a quote, CR or LF in quotes.
std::string csv_of(const std::vector<page_cell>& cells) {
  std::string out;
  int row = 1;
  int column = 1;
  for (const page_cell& c : cells) {
    for (; row < c.row; ++row, column = 1) out += "\r\n";
    for (; column < c.column; ++column) out += ',';
    if (c.value.find_first_of(",\"\r\n") == std::string::npos) {
      out += c.value;
      continue;
    }
    out += '"';
    for (const char ch : c.value) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    out += '"';
  }
  return out;
}

struct view_case {
  const char* name;
  std::string bytes;  // the worksheet file; none when empty and missing
  bool missing = false;
};

std::vector<view_case> view_cases() {
  const std::string a1 = wb::string_record("A1", "a");
  wb::worksheet cut =
      wb::with_records(a1 + wb::string_record("B1", "bb") + wb::string_record("A2", "ccc"));
  std::string cut_bytes = wb::bytes(cut);
  cut_bytes.resize(cut_bytes.size() - cut.tail.size() - 8);
  wb::worksheet no_tag = wb::with_records(a1);
  no_tag.tag = "";
  return {
      {"Sample", read_bytes_of(source_dir + "/examples/SAMPLE.DAT")},
      // Values cut to 80 bytes, records out of order and given twice, values
      // that are quoted, that hold controls or a byte of no character,
      // Japanese of both widths, a number.
      {"Warnings",
       wb::bytes(wb::with_records(
           wb::string_record("A1", std::string(100, 'x')) +
           wb::string_record("C2", wb::sjis("ｶﾀｶﾅ")) + wb::string_record("B2", wb::sjis("漢字")) +
           wb::numeric_record("A3", "1.5", "1.50") + wb::string_record("D3", "a,\"b\"") +
           wb::string_record("E3", "cr\rhere") + wb::string_record("F3", "esc\x1b\x7f") +
           wb::string_record("G3",
                             "bad\xff"
                             "byte") +
           wb::string_record("B2", "again") +
           wb::string_record("AB4", wb::sjis("表") + std::string(90, 'y'))))},
      {"Empty", wb::bytes(wb::with_records(""))},
      {"CutShort", cut_bytes},
      {"StopsAtABadReference", wb::bytes(wb::with_records(a1 + wb::string_record("ABC1", "x")))},
      {"NoWorksheet", wb::bytes(no_tag)},
      {"NotThere", "", true},
  };
}

void PrintTo(const view_case& c, std::ostream* out) { *out << c.name; }

class PageView : public ::testing::TestWithParam<std::tuple<view_case, const char*>> {};

// The cells are those of calcconv-batch's CSV file, in its order; the
// message lines are its standard error, line for line, each about the cell
// its line names; the exit code is its own.
TEST_P(PageView, IsWhatCalcconvBatchGivesForTheSameFile) {
  if (::access("/usr/bin/python3", X_OK) != 0) SKIP_WITHOUT_TOOL() << "no python3";
  const auto& [c, locale] = GetParam();
  temp_dir dir;
  const std::string name = "SHEET.DAT";
  if (!c.missing) write_bytes_to(dir.file(name), c.bytes);

  const read_view view = view_in_child(dir.path(), name, locale);
  const batch_result batch =
      run_batch(dir.path(), {"--utf8", "--rfc4180", "to-csv", name, "BATCH.CSV"}, locale);

  EXPECT_EQ(view.exit_code, batch.exit_code) << batch.err;
  const std::vector<std::string> lines = lines_of(batch.err);
  ASSERT_EQ(view.messages.size(), lines.size()) << batch.err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const page_message& m = view.messages[i];
    EXPECT_EQ(m.line, lines[i]) << i;
    // A line names the cell of its place, in either language, and a line
    // that names a cell has its place.
    const std::regex named = locale == std::string(english_locale)
                                 ? std::regex(": row (\\d+), column (\\d+): ")
                                 : std::regex(": (\\d+)行目(\\d+)列目");
    std::smatch found;
    if (std::regex_search(m.line, found, named)) {
      EXPECT_EQ(m.place, message_place::worksheet_cell) << m.line;
      EXPECT_EQ(m.row, std::stoi(found[1])) << m.line;
      EXPECT_EQ(m.column, std::stoi(found[2])) << m.line;
    } else {
      EXPECT_EQ(m.place, message_place::none) << m.line;
    }
  }
  // The lines went to standard error too, as calcconv-batch writes them.
  EXPECT_EQ(view.standard_error, batch.err);

  for (std::size_t i = 1; i < view.cells.size(); ++i) {
    const page_cell& a = view.cells[i - 1];
    const page_cell& b = view.cells[i];
    EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.column < b.column)) << i;
  }
  if (c.missing || batch.exit_code != 0) {
    if (!file_exists(dir.file("BATCH.CSV"))) {
      EXPECT_TRUE(view.cells.empty());
      return;
    }
  }
  EXPECT_EQ(csv_of(view.cells), read_bytes_of(dir.file("BATCH.CSV")));
}

INSTANTIATE_TEST_SUITE_P(Files, PageView,
                         ::testing::Combine(::testing::ValuesIn(view_cases()),
                                            ::testing::Values(english_locale, utf8_locale)),
                         [](const ::testing::TestParamInfo<PageView::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == std::string(english_locale)
                                       ? "English"
                                       : "Japanese");
                         });

// Where the cells and the warnings of the sample and of the fixture with
// warnings are, read from the values themselves.
TEST(PageViewValues, PlaceEachCellAndEachWarning) {
  if (::access("/usr/bin/python3", X_OK) != 0) SKIP_WITHOUT_TOOL() << "no python3";
  temp_dir dir;
  write_bytes_to(
      dir.file("W.DAT"),
      wb::bytes(wb::with_records(
          wb::string_record("A1", std::string(100, 'x')) + wb::string_record("C2", wb::sjis("ｶﾅ")) +
          wb::string_record("B2", wb::sjis("漢字")) + wb::string_record("B2", "again"))));
  const read_view view = view_in_child(dir.path(), "W.DAT", english_locale);
  ASSERT_EQ(view.cells.size(), 3u);
  EXPECT_EQ(view.cells[0].value, std::string(80, 'x'));
  EXPECT_EQ(view.cells[1].row, 2);
  EXPECT_EQ(view.cells[1].column, 2);
  EXPECT_EQ(view.cells[1].value, "again");  // the later record counts
  EXPECT_EQ(view.cells[2].value, "ｶﾅ");
  ASSERT_EQ(view.messages.size(), 3u);
  const std::vector<std::pair<int, int>> places = {{1, 1}, {2, 2}, {2, 2}};
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(view.messages[i].place, message_place::worksheet_cell) << i;
    EXPECT_EQ(view.messages[i].row, places[i].first) << i;
    EXPECT_EQ(view.messages[i].column, places[i].second) << i;
  }
  EXPECT_EQ(view.messages[0].line.rfind("calcconv-batch: W.DAT: row 1, column 1: ", 0), 0u)
      << view.messages[0].line;
}

// The JSON holds any text as valid JSON, and nothing in it acts on a
// terminal: quotes, backslashes, controls (C0, DEL, C1 in UTF-8), bytes of
// no character, U+FFFD itself, characters beyond the BMP.
TEST(PageViewJson, EscapesEveryText) {
  page_view view;
  view.exit_code = 1;
  view.cells = {{1, 1, "a\"b\\c"},
                {2, 27, "t\tn\nr\r\x1b\x7f\xC2\x9B 表"},
                {3, 1, "\xFF\xE8\xA1 \xEF\xBF\xBD 😀"}};
  view.messages = {{message_place::worksheet_cell, 2, 27, "P: F: row 2, column 27: cut"},
                   {message_place::none, 0, 0, "P: \x01\xFF"}};
  const std::string json = page_view_json(view);
  EXPECT_EQ(json,
            R"({"exit_code":1,"cells":[[1,1,"a\"b\\c"],[2,27,"t\tn\nr\r\u001B\u007F\u009B 表"],)"
            R"([3,1,"\uFFFD\uFFFD\uFFFD \uFFFD 😀"]],"messages":[{"place":"worksheet_cell",)"
            R"("row":2,"column":27,"line":"P: F: row 2, column 27: cut"},{"place":null,)"
            R"("row":null,"column":null,"line":"P: \u0001\uFFFD"}]})");
  for (const char ch : json) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << json;

  if (::access("/usr/bin/python3", X_OK) != 0) SKIP_WITHOUT_TOOL() << "no python3";
  temp_dir dir;
  write_bytes_to(dir.file("v.json"), json);
  const read_view back = read_back(dir.file("v.json"), dir.path());
  EXPECT_EQ(back.exit_code, 1);
  ASSERT_EQ(back.cells.size(), 3u);
  EXPECT_EQ(back.cells[1].value, "t\tn\nr\r\x1b\x7f\xC2\x9B 表");
  EXPECT_EQ(back.cells[2].value, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD 😀");
  ASSERT_EQ(back.messages.size(), 2u);
  EXPECT_EQ(back.messages[0].column, 27);
  EXPECT_EQ(back.messages[1].place, message_place::none);
}

}  // namespace
