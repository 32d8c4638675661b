// calcconv-batch info --json: one JSON object per file, a line each, with
// the fields of --tsv and the name's bytes in hex. Read back by Python's
// json module and by jq, as the scripts that use it would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/locales.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;
constexpr auto sheet = wb::with_records;

// Reads JSON Lines from standard input, strictly (json.loads refuses
// anything that is not JSON), and checks for each object that its keys are
// those of --tsv with file_hex after file, that file_hex is the hex of
// bytes whose decoding (a byte of no character being U+FFFD on its own) is
// file, and that the types are right. Prints, per object, the hex of the
// name and the --tsv fields after the name ("yes"/"no", null as empty).
const char* const json_reader = R"(
import codecs, json, sys
codecs.register_error('byte', lambda e: ('\ufffd', e.start + 1))
keys = ['file', 'file_hex', 'worksheet', 'data_block_bytes', 'room_left', 'records',
        'numeric', 'text', 'last_row', 'last_column', 'long_values', 'out_of_order',
        'stop', 'stop_offset']
data = sys.stdin.buffer.read()
assert data.endswith(b'\n'), 'the last line is ended'
for line in data.split(b'\n')[:-1]:
    o = json.loads(line.decode('utf-8'))
    assert list(o) == keys, list(o)
    raw = bytes.fromhex(o['file_hex'])
    assert o['file_hex'] == raw.hex(), 'lower-case hex'
    assert o['file'] == raw.decode(sys.argv[1], 'byte'), (o['file'], raw)
    assert isinstance(o['worksheet'], bool)
    for k in keys[3:]:
        if not o['worksheet']:
            assert o[k] is None, k
        elif k in ('last_column', 'stop'):
            assert isinstance(o[k], str), k
        elif k != 'stop_offset' or o['stop'] != 'none':
            assert type(o[k]) is int, k
    assert o['stop_offset'] is None or o['stop'] != 'none'
    fields = ['yes' if o['worksheet'] else 'no']
    fields += ['' if o[k] is None else str(o[k]) for k in keys[3:]]
    print(o['file_hex'] + '\t' + '\t'.join(fields))
)";

std::string hex_of(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// The --tsv lines of the files without their first field (the name as
// shown), each after the hex of its name, in the order given.
std::vector<std::string> tsv_fields(const temp_dir& dir, const std::vector<std::string>& files,
                                    const char* locale = utf8_locale) {
  std::vector<std::string> call = {"info", "--tsv"};
  call.insert(call.end(), files.begin(), files.end());
  const std::vector<std::string> lines = lines_of(run_batch(dir.path(), call, locale).out);
  std::vector<std::string> out;
  for (std::size_t i = 1; i < lines.size() && i <= files.size(); ++i)
    out.push_back(hex_of(files[i - 1]) +
                  lines[i].substr(lines[i].find("\tyes\t") != std::string::npos
                                      ? lines[i].find("\tyes\t")
                                      : lines[i].find("\tno\t")));
  return out;
}

// info --json of the files, read by the Python reader (which decodes names
// as `codec`).
batch_result json_read_by_python(const temp_dir& dir, const std::vector<std::string>& files,
                                 const char* codec, const char* locale = utf8_locale) {
  std::string command = "\"$BATCH\" info --json";
  for (std::size_t i = 0; i < files.size(); ++i) command += " \"$F" + std::to_string(i) + "\"";
  // (Python in a UTF-8 locale of its own: a Shift-JIS one would read the
  // program's backslashes as yen signs.)
  command += " | LC_ALL=C.UTF-8 /usr/bin/python3 -c \"$READER\" " + std::string(codec);
  std::string exports;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each name goes through the environment, as bytes.
    exports += "F" + std::to_string(i) + "=\"$(printf '";
    for (const char c : files[i]) {
      const auto b = static_cast<unsigned char>(c);
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      exports += octal;
    }
    exports += "')\"; ";
  }
  ::setenv("READER", json_reader, 1);
  batch_result r = run_in(dir.path(), {"/bin/sh", "-c", exports + command}, locale);
  ::unsetenv("READER");
  return r;
}

struct files_of_every_kind {
  std::vector<std::string> names;
  // Those that can be read: a file that cannot (NONE.DAT, DIR.DAT) is its
  // message line alone, with no object.
  std::vector<std::string> readable;
  files_of_every_kind(const temp_dir& dir) {
    write_bytes_to(dir.file("SAMPLE.DAT"), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
    const std::string a1 = wb::string_record("A1", "a");
    write_bytes_to(dir.file("STOPS.DAT"), wb::bytes(sheet(a1 + wb::string_record("ABC1", "x"))));
    write_bytes_to(dir.file("EMPTY.DAT"), wb::bytes(sheet("")));
    write_bytes_to(dir.file("TEXT.DAT"), "hello");
    ::mkdir(dir.file("DIR.DAT").c_str(), 0755);
    // Quotes, a backslash, controls (C0, DEL and C1 in UTF-8), Japanese,
    // and bytes of no character, a cut sequence among them.
    const std::string odd = "A\"B\\C\t\n\x1b\x7f\xC2\x9B 表\xFF\xE8\xA1.DAT";
    write_bytes_to(dir.file(odd), wb::bytes(sheet(a1)));
    names = {"SAMPLE.DAT", "STOPS.DAT", "EMPTY.DAT", "TEXT.DAT", "NONE.DAT", "DIR.DAT", odd};
    readable = {"SAMPLE.DAT", "STOPS.DAT", "EMPTY.DAT", "TEXT.DAT", odd};
  }
};

TEST(BatchInfoJson, IsOneObjectPerFileWithTheFieldsOfTsvAndTheNameInHex) {
  temp_dir dir;
  const files_of_every_kind files(dir);
  const batch_result r = json_read_by_python(dir, files.names, "utf-8");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), tsv_fields(dir, files.readable)) << r.err;
}

TEST(BatchInfoJson, PutsNothingOnTheTerminalThatActsOnIt) {
  temp_dir dir;
  const files_of_every_kind files(dir);
  std::vector<std::string> call = {"info", "--json"};
  call.insert(call.end(), files.names.begin(), files.names.end());
  const batch_result r = run_batch(dir.path(), call);
  EXPECT_EQ(r.exit_code, 1) << "some files are no worksheets";
  ASSERT_EQ(lines_of(r.out).size(), files.readable.size());
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    const auto b = static_cast<unsigned char>(r.out[i]);
    EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int{b} << " at " << i;
    EXPECT_NE(b, 0x7F) << i;
    if (b == 0xC2 && i + 1 < r.out.size()) {
      EXPECT_GE(static_cast<unsigned char>(r.out[i + 1]), 0xA0) << "C1 control at " << i;
    }
  }
  // The odd name, byte by byte.
  EXPECT_NE(r.out.find(R"({"file":"A\"B\\C\t\n\u001B\u007F\u009B 表\uFFFD\uFFFD\uFFFD.DAT",)"),
            std::string::npos)
      << r.out;
  // The messages on standard error are those of --tsv.
  call[1] = "--tsv";
  EXPECT_EQ(r.err, run_batch(dir.path(), call).err);
}

// jq, the usual reader of JSON Lines in a shell: each line is one object,
// and the worksheets can be picked out by their fields.
TEST(BatchInfoJson, IsReadByJq) {
  if (::access("/usr/bin/jq", X_OK) != 0) SKIP_WITHOUT_TOOL() << "no jq";
  temp_dir dir;
  const files_of_every_kind files(dir);
  const batch_result r = run_in(
      dir.path(),
      {"/bin/sh", "-c",
       "\"$BATCH\" info --json SAMPLE.DAT STOPS.DAT TEXT.DAT NONE.DAT 2>/dev/null | "
       "jq -r 'select(.worksheet) | [.file, .records, .last_column, .stop, .stop_offset] | @tsv'"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const wb::worksheet stops = sheet(wb::string_record("A1", "a") + wb::string_record("ABC1", "x"));
  const int stop_offset =
      wb::data_block_start(stops) +
      static_cast<int>(stops.preamble.size() + wb::string_record("A1", "a").size());
  EXPECT_EQ(r.out, "SAMPLE.DAT\t16\tAA\tnone\t\nSTOPS.DAT\t1\tA\tbad_column\t" +
                       std::to_string(stop_offset) + "\n");
  // The raw name back from file_hex, for a name that is no UTF-8.
  write_bytes_to(dir.file("A\x1b\xff.DAT"), "hello");
  const batch_result back =
      run_in(dir.path(), {"/bin/sh", "-c",
                          "\"$BATCH\" info --json \"$(printf 'A\\033\\377.DAT')\" 2>/dev/null | "
                          "jq -r .file_hex"});
  EXPECT_EQ(back.out, hex_of("A\x1b\xff.DAT") + "\n");
}

// On a Shift-JIS locale the names are Shift-JIS: the JSON is UTF-8 all the
// same.
TEST(BatchInfoJson, TakesNamesInTheLocalesCharacterSet) {
  if (!shift_jis_locale_made()) SKIP_WITHOUT_TOOL() << "no Shift-JIS locale";
  temp_dir dir;
  const std::string name = wb::sjis("表計算.DAT");
  write_bytes_to(dir.file(name), wb::bytes(sheet(wb::string_record("A1", "a"))));
  const std::vector<std::string> names = {name, "\x85\x40\x81 .DAT"};  // no characters
  const batch_result r = json_read_by_python(dir, names, "cp932", sjis_locale);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), tsv_fields(dir, names, sjis_locale)) << r.err;
  const batch_result direct = run_batch(dir.path(), {"info", "--json", name}, sjis_locale);
  EXPECT_EQ(direct.out.rfind("{\"file\":\"表計算.DAT\",", 0), 0u) << direct.out;
}

}  // namespace
