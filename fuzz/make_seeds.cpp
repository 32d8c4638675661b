// Writes the seed corpora of the fuzz targets, one folder per target, from
// the same worksheet builder the tests use.
//
//   calcconv_make_seeds OUT_DIR EXAMPLES_DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

// Set by main before the first call of seed, which builds each path from it.
std::string out_dir;

// Creates only the last folder level, so the output folder must exist first. From a target's
// second seed on, mkdir fails because the folder is there, and that result is ignored. Two seeds
// with the same name in one target would share one path.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::string dir = out_dir + "/" + target;
  ::mkdir(dir.c_str(), 0755);
  write_bytes_to(dir + "/" + name, bytes);
}

// Fields not set here keep the builder's defaults, so a caller can spoil one field of an otherwise
// ordinary worksheet.
wb::worksheet sheet(const std::string& records, const std::string& tail = "") {
  wb::worksheet w;
  w.records = records;
  w.tail = tail;
  return w;
}

// ---- worksheets (mode 1, and the second half of the mode 2 seeds) ---------

std::vector<std::pair<std::string, std::string>> worksheets(const std::string& sample) {
  // In Shift-JIS the second byte of this kanji is 5C, the code of a backslash, so code that looks
  // at single bytes can mistake it for one.
  const std::string kanji = wb::sjis("表");
  std::vector<std::pair<std::string, std::string>> out;
  // Turns the worksheet into bytes at once; later changes to w do not reach the stored seed.
  auto add = [&](const char* name, const wb::worksheet& w) { out.push_back({name, wb::bytes(w)}); };

  out.push_back({"sample", sample});
  add("empty", wb::worksheet{});
  add("records", sheet(wb::string_record("A1", "abc") + wb::numeric_record("B12", "3.5", "3.50") +
                       wb::string_record("C12", wb::sjis("備考") + " x")));
  add("layout", sheet(wb::string_record("A1", "x") + wb::string_record("B1", "y") +
                      wb::string_record("A2", "z") + wb::string_record("D2", "w")));
  add("two_letters", sheet(wb::string_record("AA1", "v") + wb::string_record("ZZ999", "z")));
  // The kanji takes bytes 80 and 81 of A1's value, so a cut after 80 bytes would fall between its
  // halves.
  add("long_value", sheet(wb::string_record("A1", std::string(79, 'a') + kanji) +
                          wb::string_record("B1", std::string(100, 'b'))));
  add("odd_bytes", sheet(wb::string_record("A1", "a\r\tb,c\"") + wb::string_record("A2", "x\r")));
  add("with_tail", sheet(wb::string_record("A1", "1"), "TAIL\x1a"));
  // The good record in front makes the conversion meet the bad cell name after it has already
  // accepted a cell.
  add("bad_column", sheet(wb::string_record("A1", "a") + wb::string_record("ABCD1", "b")));
  add("bad_row", sheet(wb::string_record("A1", "a") + wb::string_record("A1000", "b")));

  wb::worksheet cut = sheet(wb::string_record("A1", "a"));
  cut.length = 200;  // the file ends inside its data block
  add("cut_short", cut);
  wb::worksheet value_cut = sheet(wb::string_record("A1", "abc"));
  // The length is taken from the block the builder makes for this same sheet, so it stays two
  // bytes short even if the record layout changes.
  value_cut.length = static_cast<std::uint16_t>(wb::data_block(value_cut).size() - 2);
  add("block_ends_in_value", value_cut);

  wb::worksheet no_mark = sheet(wb::string_record("A1", "a"));
  no_mark.preamble = "no mark " + wb::preamble_end();
  add("no_mark", no_mark);
  wb::worksheet no_end = sheet(wb::string_record("A1", "a"));
  no_end.preamble = "@18 but no end";
  add("no_end", no_end);
  wb::worksheet no_tag = sheet(wb::string_record("A1", "a"));
  no_tag.tag = "";
  add("no_tag", no_tag);
  wb::worksheet early_tag = sheet(wb::string_record("A1", "a"));
  early_tag.head = std::string(213, ' ');  // tag at 213: not looked at
  add("tag_at_213", early_tag);
  return out;
}

// ---- data files (mode 2) ---------------------------------------------------

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The row and column pairs sit on both sides of a limit: 999 line ends put x on row 1000, 998 on
// row 999; 702 commas put it in column 703, 701 in column 702, which is ZZ (26 + 26 * 26).
std::vector<std::pair<std::string, std::string>> data_files(const std::string& sample_csv) {
  return {
      {"sample", sample_csv},
      {"layout", "x,y\r\nz,,,w"},
      {"empty", ""},
      {"lines", "1,2,3\r\n\r\n,,c\r\n"},
      {"odd_bytes", "\"a,b\", sp ,\tt\r\nlone\nlf,cr\rx\r\n\x1a"},
      {"long_field", std::string(100, 'L') + "," + std::string(79, 'm') + "\r\r\n"},
      {"numbers", "10,3.5,-5,1e3,12:30,.\r\n"},
      {"japanese", wb::sjis("表,ﾊﾝｶｸ,全角　空白") + "\r\n"},
      {"row_1000", repeat("\r\n", 999) + "x\r\n"},
      {"row_999", repeat("\r\n", 998) + "x\r\n"},
      {"column_703", std::string(702, ',') + "x\r\n"},
      {"column_702", std::string(701, ',') + "x\r\n"},
  };
}

// Puts the data length in front as two bytes, low byte first, so the reader can tell where the
// worksheet starts: 300 bytes of data give 2C 01. The data must stay below 65536 bytes, as higher
// bits of the length are dropped.
std::string split_input(const std::string& data, const std::string& worksheet) {
  std::string out;
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>((data.size() >> 8) & 0xFF);
  return out + data + worksheet;
}

// ---- console output: pieces of (trusted mark | length) and bytes ----------

std::string piece(bool trusted, const std::string& bytes) {
  std::string out;
  // The length has seven bits beside the trusted mark, so longer bytes are split: 300 become
  // pieces of 127, 127 and 46. A split may fall inside a double-byte character, and empty bytes
  // give no piece at all.
  for (std::size_t at = 0; at < bytes.size(); at += 127) {
    std::string part = bytes.substr(at, 127);
    out += static_cast<char>((trusted ? 0x80 : 0) | static_cast<int>(part.size()));
    out += part;
  }
  return out;
}

std::string control(const std::string& b) { return piece(true, b); }
std::string text(const std::string& b) { return piece(false, b); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR EXAMPLES_DIR\n", argv[0]);
    return 2;
  }
  out_dir = argv[1];
  const std::string examples = argv[2];
  ::mkdir(out_dir.c_str(), 0755);
  const std::string sample = read_bytes_of(examples + "/SAMPLE.DAT");
  const std::string sample_csv = read_bytes_of(examples + "/SAMPLE.CSV");
  // An empty sample counts as missing, and the check comes before any seed is written.
  if (sample.empty() || sample_csv.empty()) {
    std::fprintf(stderr, "%s: no sample files in %s\n", argv[0], examples.c_str());
    return 1;
  }

  const auto sheets = worksheets(sample);
  for (const auto& [name, bytes] : sheets) seed("mode1", name, bytes);

  // Mode 2: every data file into the plain worksheet, the sample pair, and
  // the plain data file into every worksheet.
  const std::string plain = wb::bytes(sheet(wb::string_record("A1", "old")));
  for (const auto& [name, data] : data_files(sample_csv))
    seed("mode2", "data_" + name, split_input(data, plain));
  seed("mode2", "sample_pair", split_input(sample_csv, sample));
  for (const auto& [name, bytes] : sheets)
    if (bytes.size() < 4000) seed("mode2", "sheet_" + name, split_input("a,1\r\nb", bytes));

  const char* names[] = {"DATA.CSV",      "data.csv",     "A:\\WORK\\DATA.CSV", "\\DATA.CSV",
                         "..\\DATA.CSV",  "SUB/FILE.TXT", "sub\\file.txt",      "DATA.OLD.CSV",
                         "ABCDEFGHI.CSV", "DATA.CSVX",    "AB:DATA.CSV",        "DIR\\",
                         "A B.CSV",       "working.bak"};
  int n = 0;
  // The seeds are numbered by position, name0 to name13, so a name inserted in the middle renames
  // those after it.
  for (const char* name : names) seed("name_check", "name" + std::to_string(n++), name);
  // Three kanji make a stem of 6 bytes and the five below one of 10, on either side of the eight
  // bytes of a DOS name.
  seed("name_check", "kanji3", wb::sjis("表計算.DAT"));
  seed("name_check", "kanji5", wb::sjis("表計算表計.DAT"));
  seed("name_check", "kana", wb::sjis("ﾃﾞｰﾀ.CSV"));
  seed("name_check", "long", std::string(60, 'A') + ".C");

  // Console output: set-up byte (25 rows: UTF-8, pass-through, lines), then
  // pieces.
  const std::string menu =
      control("\x1b[>5h") + control("\x1b[2J") + control("\x1b[3;1H") + control("\x1b[36m") +
      text(wb::sjis("     newミドリスコープ カルク コンバータ        ")) + control("\x1b[0m") +
      control("\x1b[7;3H") + text(wb::sjis(" ☆  ")) + control("\x1b[17;0H") + control("\x1b[6n");
  const std::string editing = text(wb::sjis("ファイル名は？")) + control("\x08\x08\x0c") +
                              text(wb::sjis("ⅰ①㈱")) + control("\r\n\x07");
  // Escape sequences arrive here as untrusted text. The literal is broken after \x9b because a hex
  // escape would otherwise swallow the digits of 31m. The text ending in 81 is a lead byte whose
  // second byte never comes, since a control piece follows.
  const std::string hostile =
      text(
          "\x1b]0;title\x07\x1b]52;c;SGVsbG8=\x07\x1b[6n\x1b[2J\x07\x1bP1$q\x1b\\\x9b"
          "31m") +
      text(std::string(100, 'w') + "\x81") + control("\x1b[99;99H") + text("\x82") +
      control("\x1b[>5l");
  const std::pair<char, const char*> setups[] = {
      {'\x60', "utf8"}, {'\x61', "sjis"}, {'\x62', "lines"}};
  // Each script is written under each set-up byte, which gives nine seeds.
  for (const auto& [setup, kind] : setups) {
    std::string s(1, setup);
    seed("console_output", std::string("menu_") + kind, s + menu);
    seed("console_output", std::string("editing_") + kind, s + editing);
    seed("console_output", std::string("hostile_") + kind, s + hostile);
  }

  // Keys: set-up byte, then pieces (length in the low 6 bits, 0x40: the wait
  // runs out after it).
  auto keys = [](const std::string& bytes, bool time_out = true) {
    // The bytes must number 63 at most, or the length would run into the flag bits. Four bytes
    // with the wait running out give a head of 44 hex.
    return std::string(1, static_cast<char>(bytes.size() | (time_out ? 0x40 : 0))) + bytes;
  };
  seed("key_input", "ascii", "\x00" + keys("abc\r"));
  seed("key_input", "cursor", std::string("\x00", 1) + keys("\x1b[A\x1b[B\x1b[1;5C\x1bOd\x1b[3~"));
  // The last two pieces split one three-byte character, E3 81 and then 82; no time-out comes
  // between them, so the decoder has to hold the first part.
  seed("key_input", "utf8",
       std::string("\x00", 1) + keys("\xe3\x81\x82\xef\xbd\xb1") + keys("\xe3\x81", false) +
           keys("\x82"));
  // The first escape is alone when the wait runs out; the second sequence is still unfinished when
  // the input ends, which leaves it to the target's closing time-out rounds.
  seed("key_input", "lone_esc", std::string("\x00", 1) + keys("\x1b") + keys("\x1b[", false));
  seed("key_input", "sjis", "\x01" + keys(wb::sjis("表ｱ")) + keys("\x81", false) + keys("\x40"));
  // A lead byte with nothing after it must be dropped when the wait runs out, as the target
  // rejects a lone lead byte as a key.
  seed("key_input", "sjis_lone_lead", "\x01" + keys("\x9f"));
  return 0;
}
