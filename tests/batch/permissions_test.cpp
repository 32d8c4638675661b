// Who may read what calcconv-batch writes: the real program in a temporary
// folder. A file that replaces another keeps that one's permission bits and
// ACL (or its lack of one), cut to the bits of the worksheet it comes from;
// a file that replaces nothing is made as any new file (the umask, the
// folder's default ACL), again cut to its worksheet's bits; working.bak is
// the worksheet's copy, as `cp -p` makes one. Whatever the source, the
// owner may write the new file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/batch_run.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/worksheet_builder.h"

namespace wb = worksheet_builder;

namespace {

std::string a_sheet() {
  return wb::bytes(
      wb::with_records(wb::string_record("A1", "secret") + wb::numeric_record("B1", "7", "7")));
}

void put(const temp_dir& dir, const std::string& name, const std::string& bytes, mode_t mode) {
  write_bytes_to(dir.file(name), bytes);
  ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0);
}

mode_t bits_of(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

// calcconv-batch under a umask, in `dir`.
batch_result run_with_umask(const temp_dir& dir, const char* mask, const std::string& call) {
  return run_in(dir.path(),
                {"/bin/sh", "-c", std::string("umask ") + mask + "; exec \"$BATCH\" " + call});
}

struct bits_case {
  const char* name;
  const char* call;
  const char* output;  // the file whose bits are checked
  mode_t sheet;        // SHEET.DAT
  mode_t before;       // the output before the run; 0: none
  const char* mask;    // the umask of the run
  mode_t expected;
};

const bits_case bits_cases[] = {
    {"ToCsvOfAPrivateWorksheet", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0600, 0, "022", 0600},
    {"ToCsvTakesTheUmask", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0644, 0, "027", 0640},
    {"ToCsvKeepsTheBitsItReplaces", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0644, 0600, "022", 0600},
    {"ToCsvOverAWiderFileIsCutToTheWorksheet", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0640, 0664,
     "022", 0640},
    {"ToCsvDirOfAPrivateWorksheet", "to-csv -d out SHEET.DAT", "out/SHEET.CSV", 0600, 0, "022",
     0600},
    {"ToXlsxKeepsAPrivateWorkbook", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0644, 0600, "022",
     0600},
    {"ToXlsxOfAPrivateWorksheet", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0600, 0, "000", 0600},
    {"ToXlsxTakesTheUmask", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0644, 0, "077", 0600},
    {"ToSheetCopiesTheWorksheetsBitsToWorkingBak", "to-sheet DATA.CSV SHEET.DAT", "working.bak",
     0664, 0600, "077", 0664},
    {"ToSheetKeepsTheWorksheetsBits", "to-sheet DATA.CSV SHEET.DAT", "SHEET.DAT", 0640, 0, "077",
     0640},
    // The owner may always write a new file, whatever the worksheet's bits.
    {"ToCsvOfAReadOnlyWorksheet", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0444, 0, "022", 0644},
    {"ToCsvOfAPrivateReadOnlyWorksheet", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0400, 0, "022",
     0600},
    {"ToCsvOfAReadOnlyWorksheetOverAnOlderFile", "to-csv SHEET.DAT OUT.CSV", "OUT.CSV", 0440, 0664,
     "022", 0640},
    {"ToCsvDirOfAReadOnlyWorksheet", "to-csv -d out SHEET.DAT", "out/SHEET.CSV", 0444, 0, "022",
     0644},
    {"ToXlsxOfAReadOnlyWorksheet", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0444, 0, "022",
     0644},
    {"ToXlsxOfAPrivateReadOnlyWorksheet", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0400, 0,
     "000", 0600},
    {"ToXlsxOfAReadOnlyWorksheetOverAnOlderBook", "to-xlsx SHEET.DAT BOOK.xlsx", "BOOK.xlsx", 0444,
     0644, "022", 0644},
    {"ToXlsxBookOfReadOnlyWorksheets", "to-xlsx --book BOOK.xlsx SHEET.DAT OTHER.DAT", "BOOK.xlsx",
     0444, 0, "022", 0640},
    {"ToSheetBackupOfAWorksheet", "to-sheet DATA.CSV SHEET.DAT --backup SAVED.BAK", "SAVED.BAK",
     0640, 0, "022", 0640},
};

// A failing case is reported by its name.
void PrintTo(const bits_case& c, std::ostream* os) { *os << c.name; }

class OutputBits : public ::testing::TestWithParam<bits_case> {};

TEST_P(OutputBits, AreTheOnesOfTheRule) {
  const bits_case& c = GetParam();
  temp_dir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  put(dir, "SHEET.DAT", a_sheet(), c.sheet);
  put(dir, "OTHER.DAT", a_sheet(), 0440);
  put(dir, "DATA.CSV", "a,b\r\n", 0644);
  if (c.before) put(dir, c.output, "older", c.before);
  const batch_result r = run_with_umask(dir, c.mask, c.call);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_bytes_of(dir.file(c.output)), "older");
  EXPECT_EQ(bits_of(dir.file(c.output)), c.expected) << std::oct << bits_of(dir.file(c.output));
}

INSTANTIATE_TEST_SUITE_P(Calls, OutputBits, ::testing::ValuesIn(bits_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-only worksheet converted twice: the second run replaces what the
// first one made, and the owner may edit it in between.
TEST(ReadOnlyWorksheet, ConvertsAgainOverItsOwnOutput) {
  for (const char* call :
       {"to-csv SHEET.DAT OUT.CSV", "to-csv -d out SHEET.DAT", "to-xlsx SHEET.DAT BOOK.xlsx"}) {
    SCOPED_TRACE(call);
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    put(dir, "SHEET.DAT", a_sheet(), 0444);
    const std::string output = std::string(call).find("-d") != std::string::npos ? "out/SHEET.CSV"
                               : std::string(call).find("xlsx") != std::string::npos ? "BOOK.xlsx"
                                                                                     : "OUT.CSV";
    const batch_result first = run_with_umask(dir, "022", call);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string made = read_bytes_of(dir.file(output));
    EXPECT_EQ(::access(dir.file(output).c_str(), W_OK), 0) << "the owner may write it";
    write_bytes_to(dir.file(output), "edited");
    const batch_result second = run_with_umask(dir, "022", call);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_bytes_of(dir.file(output)).size(), made.size());
    EXPECT_NE(read_bytes_of(dir.file(output)), "edited");
    EXPECT_EQ(bits_of(dir.file(output)), 0644u) << std::oct << bits_of(dir.file(output));
    EXPECT_EQ(bits_of(dir.file("SHEET.DAT")), 0444u);
  }
}

// ---- ACLs ---------------------------------------------------------------------

// The ACL as getfacl shows it: its entries, one a line, without the
// effective rights; "" when getfacl fails.
// A tool of the acl package, found on the PATH.
batch_result run_tool(const temp_dir& dir, const char* tool, std::vector<std::string> arguments) {
  std::vector<std::string> command = {"/bin/sh", "-c", std::string("exec ") + tool + " \"$@\"",
                                      tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_in(dir.path(), command);
}

std::string acl_of(const temp_dir& dir, const std::string& name) {
  const batch_result r = run_tool(dir, "getfacl", {"-cpE", name});
  return r.exit_code == 0 ? r.out : "";
}

bool set_acl(const temp_dir& dir, const std::vector<std::string>& arguments) {
  return run_tool(dir, "setfacl", arguments).exit_code == 0;
}

bool has_entry(const std::string& acl, const std::string& entry) {
  return acl.find(entry + "\n") != std::string::npos;
}

class Acls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool(dir_, "setfacl", {"--version"}).exit_code != 0)
      SKIP_WITHOUT_TOOL() << "no setfacl";
    put(dir_, "SHEET.DAT", a_sheet(), 0644);
    put(dir_, "DATA.CSV", "a,b\r\n", 0644);
    if (!set_acl(dir_, {"-m", "u:daemon:r", "DATA.CSV"})) GTEST_SKIP() << "no ACLs here";
    ASSERT_TRUE(set_acl(dir_, {"-b", "DATA.CSV"}));
  }
  // The folder gives a named user read access to every new file.
  void give_a_default_acl() { ASSERT_TRUE(set_acl(dir_, {"-d", "-m", "u:nobody:r", "."})); }

  temp_dir dir_;
};

// A default ACL of the folder reaches neither the new worksheet nor
// working.bak of a worksheet without an ACL: they are its copies.
TEST_F(Acls, TheFoldersDefaultGivesNobodyTheWorksheetOrItsCopy) {
  give_a_default_acl();
  put(dir_, "working.bak", "an older copy", 0600);
  const batch_result r = run_batch(dir_.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"SHEET.DAT", "working.bak"}) {
    SCOPED_TRACE(name);
    const std::string acl = acl_of(dir_, name);
    EXPECT_EQ(acl, "user::rw-\ngroup::r--\nother::r--\n\n");
  }
}

// A worksheet's ACL stays with it, and working.bak takes it.
TEST_F(Acls, TheWorksheetsAclStaysAndWorkingBakTakesIt) {
  give_a_default_acl();
  ASSERT_TRUE(set_acl(dir_, {"-m", "u:daemon:rw", "SHEET.DAT"}));
  const std::string before = acl_of(dir_, "SHEET.DAT");
  ASSERT_TRUE(has_entry(before, "user:daemon:rw-")) << before;
  const batch_result r = run_batch(dir_.path(), {"to-sheet", "DATA.CSV", "SHEET.DAT"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(acl_of(dir_, "SHEET.DAT"), before);
  EXPECT_EQ(acl_of(dir_, "working.bak"), before);
  EXPECT_NE(read_bytes_of(dir_.file("SHEET.DAT")), a_sheet()) << "converted";
}

// A CSV file that replaces another takes its ACL, or none; one that
// replaces nothing follows the folder's defaults, as any new file does.
TEST_F(Acls, ACsvFileTakesTheAclOfTheFileItReplacesOrTheFoldersDefault) {
  put(dir_, "PLAIN.CSV", "older", 0644);
  put(dir_, "SHARED.CSV", "older", 0644);
  ASSERT_TRUE(set_acl(dir_, {"-m", "u:bin:r", "SHARED.CSV"}));
  const std::string shared = acl_of(dir_, "SHARED.CSV");
  give_a_default_acl();
  for (const char* name : {"PLAIN.CSV", "SHARED.CSV", "NEW.CSV"}) {
    const batch_result r = run_batch(dir_.path(), {"to-csv", "SHEET.DAT", name});
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(read_bytes_of(dir_.file(name)), "secret,7") << name;
  }
  EXPECT_EQ(acl_of(dir_, "PLAIN.CSV"), "user::rw-\ngroup::r--\nother::r--\n\n");
  EXPECT_EQ(acl_of(dir_, "SHARED.CSV"), shared);
  const std::string fresh = acl_of(dir_, "NEW.CSV");
  EXPECT_TRUE(has_entry(fresh, "user:nobody:r--")) << fresh;
}

// The folder's default ACL applies to a new file, as its owner set it: a
// user it names reads the CSV file of a worksheet that shuts that user out
// (the entry is limited by the mask, the worksheet's group bits).
TEST_F(Acls, TheFoldersDefaultOpensANewFileToTheUsersItNames) {
  ASSERT_TRUE(set_acl(dir_, {"-d", "-m", "u:nobody:rw", "."}));
  ASSERT_EQ(::chmod(dir_.file("SHEET.DAT").c_str(), 0640), 0);
  const batch_result r = run_batch(dir_.path(), {"to-csv", "SHEET.DAT", "NEW.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string acl = acl_of(dir_, "NEW.CSV");
  EXPECT_TRUE(has_entry(acl, "user:nobody:rw-")) << acl;
  EXPECT_TRUE(has_entry(acl, "mask::r--")) << acl;
  EXPECT_TRUE(has_entry(acl, "user::rw-")) << acl;
  EXPECT_TRUE(has_entry(acl, "other::---")) << acl;
  EXPECT_EQ(acl_of(dir_, "SHEET.DAT"), "user::rw-\ngroup::r--\nother::---\n\n");
}

// A new file in a folder with a default ACL has no bits its worksheet
// lacks: the named user's entry is there, with no rights left by the mask
// of a private worksheet.
TEST_F(Acls, TheFoldersDefaultIsCutToAPrivateWorksheet) {
  give_a_default_acl();
  ASSERT_EQ(::chmod(dir_.file("SHEET.DAT").c_str(), 0600), 0);
  const batch_result r = run_batch(dir_.path(), {"to-csv", "SHEET.DAT", "NEW.CSV"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string acl = acl_of(dir_, "NEW.CSV");
  EXPECT_TRUE(has_entry(acl, "mask::---")) << acl;
  EXPECT_TRUE(has_entry(acl, "other::---")) << acl;
}

}  // namespace
