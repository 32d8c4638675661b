// On a Shift-JIS locale a name reaches the terminal only as characters of
// the locale: a byte that is no character there (a lead byte without its
// trail, 0x80, 0xA0, 0xFD-0xFF, a pair that codes nothing) is shown as "?",
// in both programs, in the message lines, in info and in a wrong call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_text.h"
#include "support/batch_run.h"
#include "support/locales.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

// Whether every byte of `bytes` is part of a character of Shift-JIS, or a
// line end or a tab.
bool is_shift_jis_text(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const int count = static_cast<int>(bytes.size());
  for (int i = 0; i < count;) {
    const host_character c = next_host_character(p + i, count - i, true);
    if (c.kind != host_character_kind::plain && p[i] != '\n' && p[i] != '\t') return false;
    i += c.length;
  }
  return true;
}

struct bytes_case {
  const char* label;
  std::vector<std::string> call;  // the program first
  std::string file;               // made (holding "hello") when not empty
  std::string err;                // standard error; empty: only checked to be Shift-JIS
  std::string out = "";
  bool first_line_only = false;  // err is the first line of standard error
};

void PrintTo(const bytes_case& c, std::ostream* os) { *os << c.label; }

const std::string no_such_file = wb::sjis("ファイルが有りません。") + "\n";
const std::string not_a_worksheet = wb::sjis("ミドリスコープのファイルの形式が誤りです。") + "\n";
const std::string tsv_head =
    "file\tworksheet\tdata_block_bytes\troom_left\trecords\tnumeric\ttext\tlast_row\t"
    "last_column\tlong_values\tout_of_order\tstop\tstop_offset\n";

const bytes_case bytes_cases[] = {
    {"LoneLeadByteAtTheEnd",
     {CALCCONV_BATCH_BINARY, "info", "A\x9b"},
     "",
     "calcconv-batch: A?: " + no_such_file},
    {"LeadByteBeforeAnEscape",
     {CALCCONV_BATCH_BINARY, "info", "\x81\x1b[2J"},
     "",
     "calcconv-batch: ??[2J: " + no_such_file},
    {"LeadByteBeforeADot",
     {CALCCONV_BATCH_BINARY, "info", "X\xe0.DAT"},
     "",
     "calcconv-batch: X?.DAT: " + no_such_file},
    {"BytesOfNoCharacterBesideCharacters",
     {CALCCONV_BATCH_BINARY, "info", wb::sjis("表") + "\x85\x40\xfd\xa0\x80" + wb::sjis("ｱ")},
     "",
     "calcconv-batch: " + wb::sjis("表") + "?@???" + wb::sjis("ｱ") + ": " + no_such_file},
    {"InfoTable",
     {CALCCONV_BATCH_BINARY, "info", "--tsv", "A\x9b"},
     "A\x9b",
     "calcconv-batch: A?: " + not_a_worksheet,
     tsv_head + "A?\tno\t\t\t\t\t\t\t\t\t\t\t\n"},
    {"InfoJson",
     {CALCCONV_BATCH_BINARY, "info", "--json", "A\x9b"},
     "A\x9b",
     "calcconv-batch: A?: " + not_a_worksheet,
     "{\"file\":\"A\\uFFFD\",\"file_hex\":\"419b\",\"worksheet\":false,\"data_block_bytes\":null,"
     "\"room_left\":null,\"records\":null,\"numeric\":null,\"text\":null,\"last_row\":null,"
     "\"last_column\":null,\"long_values\":null,\"out_of_order\":null,\"stop\":null,"
     "\"stop_offset\":null}\n"},
    {"WrongCall",
     {CALCCONV_BATCH_BINARY, "--x\x81\x1b[2J", "to-csv", "A", "B"},
     "",
     "calcconv-batch: " + wb::sjis("オプション '--x??[2J' は誤りです") + "\n",
     "",
     true},
    {"InteractiveProgramOperand",
     {CALCCONV_BINARY, "X\x9b"},
     "",
     "calcconv: extra operand 'X?'\nUsage: calcconv [--help | --version]\n"
     "Try 'calcconv --help' for more information.\n"},
    {"InteractiveProgramOption",
     {CALCCONV_BINARY, "--\x81\x1b[2J"},
     "",
     "calcconv: unrecognized option '--??[2J'\nUsage: calcconv [--help | --version]\n"
     "Try 'calcconv --help' for more information.\n"},
};

class LocaleBytes : public testing::TestWithParam<bytes_case> {};

TEST_P(LocaleBytes, AreCharactersOfTheLocaleOnly) {
  if (!shift_jis_locale_made()) {
    const char* ci = std::getenv("CI");
    if (ci && std::strcmp(ci, "true") == 0) {
      FAIL() << "no Shift-JIS locale (localedef)";
    }
    GTEST_SKIP() << "no Shift-JIS locale";
  }
  const bytes_case& c = GetParam();
  temp_dir dir;
  if (!c.file.empty()) write_bytes_to(dir.file(c.file), "hello");
  const batch_result r = run_in(dir.path(), c.call, sjis_locale);
  EXPECT_TRUE(is_shift_jis_text(r.err)) << r.err;
  EXPECT_TRUE(is_shift_jis_text(r.out)) << r.out;
  if (!c.err.empty()) {
    EXPECT_EQ(c.first_line_only ? r.err.substr(0, r.err.find('\n') + 1) : r.err, c.err);
  }
  EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, LocaleBytes, testing::ValuesIn(bytes_cases),
                         [](const testing::TestParamInfo<bytes_case>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
