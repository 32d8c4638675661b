// calcconv-batch in shell scripts: to-csv --lf read by wc, a while-read loop
// and cut; --no-clobber (-n) keeping outputs that exist; -d refusing two
// outputs whose names differ only in case. Each run with the real program
// and the real tools, as root and as an unprivileged user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

std::string sheet_of(const std::string& records) { return wb::bytes(wb::with_records(records)); }

void put(const temp_dir& dir, const std::string& name, const std::string& bytes) {
  write_bytes_to(dir.file(name), bytes);
}

// The users a file test runs as: the one running the tests, and when that
// is root (as in CI, where no permission refuses anything) also nobody, in
// a folder that nobody owns.
std::vector<bool> as_nobody_too() {
  if (::geteuid() != 0) return {false};
  return {false, true};
}

// calcconv-batch in `dir`, as nobody when asked (the folder and what is in
// it handed to nobody first).
batch_result run_as(const temp_dir& dir, bool nobody, const std::vector<std::string>& arguments,
                    const char* locale = english_locale) {
  if (!nobody) return run_batch(dir.path(), arguments, locale);
  const batch_result owned = run_in(".", {"/bin/chown", "-R", "nobody:nogroup", dir.path()});
  EXPECT_EQ(owned.exit_code, 0) << owned.err;
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", CALCCONV_BATCH_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_in(dir.path(), command, locale);
}

// Lines of standard error, each after the program's name.
std::vector<std::string> messages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back("calcconv-batch: " + l);
  return out;
}

std::string user_name(bool nobody) { return nobody ? "nobody" : "the test's user"; }

// A shell command line in `dir`.
std::string shell(const temp_dir& dir, const std::string& script) {
  const batch_result r = run_in(dir.path(), {"/bin/sh", "-c", script});
  EXPECT_EQ(r.exit_code, 0) << script << ": " << r.err;
  return r.out;
}

// ---- --lf -----------------------------------------------------------------

// Three rows of two columns, and a third column on the second row.
std::string table_records() {
  return wb::string_record("A1", "name") + wb::string_record("B1", "price") +
         wb::string_record("A2", "tea") + wb::numeric_record("B2", "120", "120") +
         wb::string_record("C2", "hot") + wb::string_record("A3", "cake") +
         wb::numeric_record("B3", "350", "350");
}

struct lf_case {
  const char* label;
  std::vector<std::string> options;
  std::string lines;  // wc -l
  std::string read;   // each line as a while-read loop reads it, between [ ]
  std::string cut;    // cut -d, -f2
};

void PrintTo(const lf_case& c, std::ostream* os) { *os << c.label; }

const std::string bom = "\xEF\xBB\xBF";

const lf_case lf_cases[] = {
    // Without --lf: the last line is lost to wc and read, and cut keeps a CR.
    {"CrLf", {}, "2\n", "[name,price\r][tea,120,hot\r]", "price\r\n120\n350\n"},
    {"Lf", {"--lf"}, "3\n", "[name,price][tea,120,hot][cake,350]", "price\n120\n350\n"},
    {"LfUtf8",
     {"--lf", "--utf8"},
     "3\n",
     "[name,price][tea,120,hot][cake,350]",
     "price\n120\n350\n"},
    {"LfRfc4180",
     {"--rfc4180", "--lf"},
     "3\n",
     "[name,price][tea,120,hot][cake,350]",
     "price\n120\n350\n"},
    {"LfExcel",
     {"--excel", "--lf"},
     "3\n",
     "[" + bom + "name,price][tea,120,hot][cake,350]",
     "price\n120\n350\n"},
};

class ToCsvLf : public ::testing::TestWithParam<lf_case> {};

TEST_P(ToCsvLf, GivesWhatLineToolsExpect) {
  const lf_case& c = GetParam();
  temp_dir dir;
  put(dir, "SHEET.DAT", sheet_of(table_records()));
  std::vector<std::string> call = c.options;
  for (const char* a : {"to-csv", "SHEET.DAT", "OUT.CSV"}) call.push_back(a);
  const batch_result r = run_batch(dir.path(), call);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(shell(dir, "wc -l < OUT.CSV | tr -d ' '"), c.lines);
  EXPECT_EQ(shell(dir, "while IFS= read -r line; do printf '[%s]' \"$line\"; done < OUT.CSV"),
            c.read);
  EXPECT_EQ(shell(dir, "cut -d, -f2 OUT.CSV"), c.cut);
}

INSTANTIATE_TEST_SUITE_P(Table, ToCsvLf, ::testing::ValuesIn(lf_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ToCsvLf, EndsEveryFileOfAFolderRunAndLeavesAnEmptySheetEmpty) {
  temp_dir dir;
  put(dir, "A.DAT", sheet_of(table_records()));
  put(dir, "EMPTY.DAT", sheet_of(""));
  // A last cell that is empty still has its line: the file has 2 lines.
  put(dir, "B.DAT", sheet_of(wb::string_record("A1", "x") + wb::string_record("A2", "")));
  const batch_result r =
      run_batch(dir.path(), {"to-csv", "--lf", "-d", "out", "A.DAT", "EMPTY.DAT", "B.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes_of(dir.file("out/A.CSV")), "name,price\ntea,120,hot\ncake,350\n");
  EXPECT_EQ(read_bytes_of(dir.file("out/EMPTY.CSV")), "");
  EXPECT_EQ(read_bytes_of(dir.file("out/B.CSV")), "x\n\n");
}

// The CSV file kept at a stop inside the records ends its last line too.
TEST(ToCsvLf, EndsTheLastLineOfTheCellsBeforeAStop) {
  temp_dir dir;
  put(dir, "SHEET.DAT",
      sheet_of(wb::string_record("A1", "a") + wb::string_record("B2", "b") +
               wb::string_record("A1000", "c")));
  const batch_result r = run_batch(dir.path(), {"to-csv", "--lf", "SHEET.DAT", "OUT.CSV"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_bytes_of(dir.file("OUT.CSV")), "a\n,b\n");
}

TEST(ToCsvLf, IsForToCsvOnly) {
  temp_dir dir;
  put(dir, "SHEET.DAT", sheet_of(table_records()));
  put(dir, "DATA.CSV", "a\n");
  const std::vector<std::vector<std::string>> calls = {
      {"--lf", "to-sheet", "DATA.CSV", "SHEET.DAT"},
      {"--lf", "to-xlsx", "SHEET.DAT", "OUT.XLSX"},
      {"--lf", "info", "SHEET.DAT"},
  };
  for (const auto& call : calls) {
    const batch_result r = run_batch(dir.path(), call, english_locale);
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(lines_of(r.err).empty());
    EXPECT_EQ(lines_of(r.err)[0], "calcconv-batch: option '--lf' is for to-csv only");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"DATA.CSV", "SHEET.DAT"}));
  }
}

// ---- --no-clobber ----------------------------------------------------------

struct stamp {
  std::string bytes;
  struct timespec modified;
};

stamp stamp_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {read_bytes_of(path), st.st_mtim};
}

void expect_kept(const stamp& before, const std::string& path) {
  const stamp after = stamp_of(path);
  EXPECT_EQ(after.bytes, before.bytes) << path;
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
}

// An old time, so that a rewrite would show even within one second.
void make_old(const std::string& path) {
  const struct timespec times[2] = {{981173106, 123456789}, {981173106, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct clobber_case {
  const char* label;
  std::vector<std::string> call;
  std::vector<std::string> existing;  // outputs there before the run (kept)
  std::vector<std::string> made;      // outputs the run makes
  int exit_code;
  std::vector<std::string> lines;  // standard error, each after "calcconv-batch: "
};

void PrintTo(const clobber_case& c, std::ostream* os) { *os << c.label; }

const std::string kept = ": the output file exists; kept as it is (--no-clobber)";

const clobber_case clobber_cases[] = {
    {"ToCsvExisting", {"-n", "to-csv", "A.DAT", "OUT.CSV"}, {"OUT.CSV"}, {}, 1, {"OUT.CSV" + kept}},
    {"ToCsvFree", {"--no-clobber", "to-csv", "A.DAT", "OUT.CSV"}, {}, {"OUT.CSV"}, 0, {}},
    {"ToXlsxExisting",
     {"to-xlsx", "--no-clobber", "A.DAT", "OUT.XLSX"},
     {"OUT.XLSX"},
     {},
     1,
     {"OUT.XLSX" + kept}},
    {"ToXlsxFree", {"to-xlsx", "-n", "A.DAT", "OUT.XLSX"}, {}, {"OUT.XLSX"}, 0, {}},
    {"ToXlsxBookExisting",
     {"to-xlsx", "-n", "--book", "ALL.XLSX", "A.DAT", "B.DAT"},
     {"ALL.XLSX"},
     {},
     1,
     {"ALL.XLSX" + kept}},
    {"ToCsvFolder",
     {"to-csv", "-n", "-d", "out", "A.DAT", "B.DAT", "C.DAT"},
     {"out/B.CSV"},
     {"out/A.CSV", "out/C.CSV"},
     1,
     {"out/B.CSV" + kept, "2 files converted, 1 failed"}},
    {"ToXlsxFolderBundled",
     {"to-xlsx", "-nd", "out", "A.DAT", "B.DAT", "C.DAT"},
     {"out/A.XLSX", "out/C.XLSX"},
     {"out/B.XLSX"},
     1,
     {"out/A.XLSX" + kept, "out/C.XLSX" + kept, "1 file converted, 2 failed"}},
    {"ToCsvFolderAllFree",
     {"to-csv", "-n", "-dout", "A.DAT", "B.DAT"},
     {},
     {"out/A.CSV", "out/B.CSV"},
     0,
     {"2 files converted, 0 failed"}},
};

class NoClobber : public ::testing::TestWithParam<clobber_case> {};

TEST_P(NoClobber, KeepsEachOutputThatExistsAndSaysSo) {
  const clobber_case& c = GetParam();
  for (bool nobody : as_nobody_too()) {
    SCOPED_TRACE(user_name(nobody));
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
      put(dir, name, sheet_of(wb::string_record("A1", name)));
    std::vector<stamp> before;
    for (const std::string& name : c.existing) {
      put(dir, name, "old bytes of " + name);
      make_old(dir.file(name));
      before.push_back(stamp_of(dir.file(name)));
    }
    const batch_result r = run_as(dir, nobody, c.call);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(lines_of(r.err), messages(c.lines));
    for (std::size_t i = 0; i < c.existing.size(); ++i)
      expect_kept(before[i], dir.file(c.existing[i]));
    // Each output made is that of its worksheet (whose one cell is its name;
    // one output alone is made of A.DAT).
    for (const std::string& name : c.made) {
      const std::string bytes = read_bytes_of(dir.file(name));
      const std::string stem = name.rfind("out/", 0) == 0 ? name.substr(4, 1) : "A";
      if (name.find(".CSV") != std::string::npos)
        EXPECT_EQ(bytes, stem + ".DAT") << name;
      else
        EXPECT_EQ(bytes.substr(0, 2), "PK") << name;
    }
    // Nothing else is left: no temporary file beside the kept ones.
    std::set<std::string> out_names;
    for (const std::string& n : c.existing)
      if (n.rfind("out/", 0) == 0) out_names.insert(n.substr(4));
    for (const std::string& n : c.made)
      if (n.rfind("out/", 0) == 0) out_names.insert(n.substr(4));
    EXPECT_EQ(names_in(dir.file("out")), out_names);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NoClobber, ::testing::ValuesIn(clobber_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NoClobberNames, ASymlinkIsKeptUnfollowedAndStandardOutputIsNoFile) {
  for (bool nobody : as_nobody_too()) {
    SCOPED_TRACE(user_name(nobody));
    temp_dir dir;
    put(dir, "A.DAT", sheet_of(wb::string_record("A1", "a")));
    // A link to a file that does not exist: following it would make one.
    ASSERT_EQ(::symlink("MISSING.CSV", dir.file("LINK.CSV").c_str()), 0);
    batch_result r = run_as(dir, nobody, {"-n", "to-csv", "A.DAT", "LINK.CSV"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"calcconv-batch: LINK.CSV" + kept});
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"A.DAT", "LINK.CSV"}));

    r = run_as(dir, nobody, {"-n", "to-csv", "A.DAT", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "a");
  }
}

TEST(NoClobberNames, IsForToCsvAndToXlsxOnly) {
  temp_dir dir;
  put(dir, "SHEET.DAT", sheet_of(wb::string_record("A1", "a")));
  put(dir, "DATA.CSV", "b\r\n");
  const batch_result r =
      run_batch(dir.path(), {"-n", "to-sheet", "DATA.CSV", "SHEET.DAT"}, english_locale);
  EXPECT_EQ(r.exit_code, 2);
  ASSERT_FALSE(lines_of(r.err).empty());
  EXPECT_EQ(lines_of(r.err)[0],
            "calcconv-batch: option '--no-clobber' is for to-csv and to-xlsx only");
  EXPECT_EQ(read_bytes_of(dir.file("SHEET.DAT")), sheet_of(wb::string_record("A1", "a")));
}

// ---- outputs that differ only in case ---------------------------------------

struct case_clash_case {
  const char* label;
  std::vector<std::string> call;
  std::set<std::string> made;  // in out/
  int exit_code;
  std::vector<std::string> lines;
};

void PrintTo(const case_clash_case& c, std::ostream* os) { *os << c.label; }

const std::string clash = ": its output would have the name of the one before; not converted";
// Two Shift-JIS names whose second bytes are "A" and "a": ア (83 41) and
// ャ (83 61) are two characters, and no clash.
const std::string katakana_a = "\x83\x41.DAT";
const std::string katakana_ya = "\x83\x61.DAT";

const case_clash_case case_clash_cases[] = {
    {"ToCsv",
     {"to-csv", "-d", "out", "a/SALES.DAT", "c/sales.dat", "c/Other.DAT"},
     {"SALES.CSV", "Other.CSV"},
     1,
     {"c/sales.dat" + clash, "2 files converted, 1 failed"}},
    {"ToXlsx",
     {"to-xlsx", "-d", "out", "c/sales.dat", "a/SALES.DAT"},
     {"sales.xlsx"},
     1,
     {"a/SALES.DAT" + clash, "1 file converted, 1 failed"}},
    {"MixedCaseStems",
     {"to-csv", "-d", "out", "c/Other.DAT", "a/OTHER.DAT"},
     {"Other.CSV"},
     1,
     {"a/OTHER.DAT" + clash, "1 file converted, 1 failed"}},
    {"ShiftJisSecondBytes",
     {"to-csv", "-d", "out", "a/" + katakana_a, "a/" + katakana_ya},
     {"\x83\x41.CSV", "\x83\x61.CSV"},
     0,
     {"2 files converted, 0 failed"}},
};

class CaseClash : public ::testing::TestWithParam<case_clash_case> {};

TEST_P(CaseClash, IsToldAsTheSameNameAndTheFirstOutputStays) {
  const case_clash_case& c = GetParam();
  for (bool nobody : as_nobody_too()) {
    SCOPED_TRACE(user_name(nobody));
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("c").c_str(), 0755), 0);
    for (const std::string& name :
         {std::string("a/SALES.DAT"), std::string("c/sales.dat"), std::string("c/Other.DAT"),
          std::string("a/OTHER.DAT"), "a/" + katakana_a, "a/" + katakana_ya})
      put(dir, name, sheet_of(wb::string_record("A1", "x")));
    const batch_result r = run_as(dir, nobody, c.call);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(lines_of(r.err), messages(c.lines));
    EXPECT_EQ(names_in(dir.file("out")), c.made);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CaseClash, ::testing::ValuesIn(case_clash_cases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
