// The Debian package that `make deb` builds (make package-test gives its path
// in CALCCONV_DEB): lintian finds no error and only the warnings the README
// explains; it holds what `cmake --install` puts in place, under /usr, with
// the manual pages gzipped and the programs stripped; its dependencies; and
// the programs run from a root it is unpacked into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;

std::string sh(const std::string& command, int* status = nullptr) {
  return run_command({"sh", "-c", command}, status);
}

std::string shell_word(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* deb = std::getenv("CALCCONV_DEB");
    if (!deb || !*deb) GTEST_SKIP() << "no package given: make package-test builds and tests it";
    deb_ = deb;
    ASSERT_TRUE(file_exists(deb_)) << deb_;
  }
  // A field of the package's control file.
  std::string field(const std::string& name) {
    std::string value = sh("dpkg-deb -f " + shell_word(deb_) + " " + name);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // The files and links in the package, as "usr/bin/calcconv".
  std::set<std::string> files() {
    std::set<std::string> found;
    for (const std::string& line : lines_of(sh("dpkg-deb -c " + shell_word(deb_)))) {
      if (line[0] == 'd') continue;
      std::string path = line.substr(line.find("./") + 2);
      const std::size_t arrow = path.find(" -> ");
      if (arrow != std::string::npos) path.resize(arrow);
      found.insert(path);
    }
    return found;
  }

  std::string deb_;
};

TEST_F(DebianPackage, IsNamedAndDescribedAsDebianWants) {
  EXPECT_EQ(deb_.substr(deb_.rfind('/') + 1), "calcconv_1.00-1_amd64.deb");
  EXPECT_EQ(field("Package"), "calcconv");
  EXPECT_EQ(field("Version"), "1.00-1");
  EXPECT_EQ(field("Architecture"), "amd64");
  EXPECT_FALSE(field("Maintainer").empty());
  EXPECT_FALSE(field("Description").empty());
}

// The libraries the programs link come from dpkg-shlibdeps; the one that
// to-xlsx loads while it runs is recommended, by the package that holds it.
TEST_F(DebianPackage, DependsOnWhatTheProgramsLinkAndRecommendsTheWorkbookWriter) {
  const std::string depends = field("Depends");
  EXPECT_TRUE(contains(depends, "libc6 (>= ")) << depends;
  EXPECT_FALSE(contains(depends, "xlsxwriter")) << depends;
  const std::string recommends = field("Recommends");
  // "libxlsxwriter4:amd64: /usr/lib/x86_64-linux-gnu/libxlsxwriter.so.4"
  const std::string owner =
      sh("dpkg-query -S 'libxlsxwriter.so.*' 2>/dev/null | cut -d: -f1 | sort -u | head -n1");
  EXPECT_TRUE(starts_with(recommends, "libxlsxwriter")) << recommends;
  if (!owner.empty()) {
    EXPECT_EQ(recommends + "\n", owner);
  }
}

TEST_F(DebianPackage, LintianFindsNoErrorAndOnlyWarningsTheReadmeExplains) {
  int status = -1;
  const std::string report = sh("lintian --pedantic " + shell_word(deb_) + " 2>/dev/null", &status);
  EXPECT_FALSE(contains(report, "E: ")) << report;
  const std::string readme = read_bytes_of(source_dir + "/README.md");
  for (const std::string& line : lines_of(report)) {
    // "W: calcconv: tag-name [where]"
    if (!starts_with(line, "W: ")) continue;
    std::istringstream words(line);
    std::string kind, package, tag;
    words >> kind >> package >> tag;
    EXPECT_TRUE(contains(readme, "`" + tag + "`")) << line << ": explain it in the README";
  }
  // 0: lintian ran and found no error (127: no lintian; 1: an error).
  EXPECT_EQ(status, 0) << report;
}

// Every file that `cmake --install` puts in place, under /usr; the pages
// gzipped; the Debian changelog beside the copyright.
TEST_F(DebianPackage, HoldsWhatInstallPutsInPlace) {
  temp_dir prefix;
  int status = -1;
  const std::string output = run_command(
      {CALCCONV_CMAKE, "--install", CALCCONV_BUILD_DIR, "--prefix", prefix.path()}, &status);
  ASSERT_EQ(status, 0) << output;
  std::set<std::string> expected = {"usr/share/doc/calcconv/changelog.Debian.gz"};
  for (std::string path :
       lines_of(sh("cd " + shell_word(prefix.path()) + " && find . ! -type d"))) {
    path = "usr/" + path.substr(2);
    if (starts_with(path, "usr/share/man/")) path += ".gz";
    expected.insert(path);
  }
  const std::set<std::string> packed = files();
  EXPECT_EQ(packed, expected);
  for (const char* file :
       {"usr/bin/calcconv", "usr/bin/calcconv-batch", "usr/share/man/man1/calcconv.1.gz",
        "usr/share/man/man1/calcconv-batch.1.gz",
        "usr/share/bash-completion/completions/calcconv-batch",
        "usr/share/zsh/vendor-completions/_calcconv-batch", "usr/share/doc/calcconv/copyright",
        "usr/share/doc/calcconv/README.md", "usr/share/doc/calcconv/examples/SAMPLE.DAT"})
    EXPECT_TRUE(packed.count(file)) << file;
}

// Unpacked into a scratch root: the programs stripped, the pages the
// sources, the copyright in Debian's format, and calcconv-batch converts.
class UnpackedPackage : public DebianPackage {
 protected:
  void SetUp() override {
    DebianPackage::SetUp();
    if (IsSkipped()) return;
    int status = -1;
    const std::string out =
        sh("dpkg -x " + shell_word(deb_) + " " + shell_word(root_.path()) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string at(const std::string& relative) { return root_.path() + "/usr/" + relative; }

  temp_dir root_;
};

TEST_F(UnpackedPackage, ProgramsAreStrippedAndPagesGzipped) {
  for (const char* program : {"bin/calcconv", "bin/calcconv-batch"}) {
    SCOPED_TRACE(program);
    const std::string sections = sh("readelf -S -W " + shell_word(at(program)));
    ASSERT_TRUE(contains(sections, ".text")) << sections;
    EXPECT_FALSE(contains(sections, ".symtab")) << sections;
    EXPECT_FALSE(contains(sections, ".debug_")) << sections;
    EXPECT_FALSE(contains(sections, ".comment")) << sections;
  }
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    SCOPED_TRACE(name);
    const std::string page = at("share/man/man1/" + std::string(name) + ".1.gz");
    EXPECT_EQ(sh("gzip -dc " + shell_word(page)),
              read_bytes_of(source_dir + "/man/" + std::string(name) + ".1"));
  }
  const std::string copyright = read_bytes_of(at("share/doc/calcconv/copyright"));
  EXPECT_TRUE(starts_with(
      copyright, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_TRUE(contains(copyright, "\nCopyright: 2026-2027 the calcconv authors\nLicense: Expat\n"))
      << copyright;
  EXPECT_TRUE(
      starts_with(sh("gzip -dc " + shell_word(at("share/doc/calcconv/changelog.Debian.gz"))),
                  "calcconv (1.00-1) "));
}

// man reads the gzipped pages without a warning, and bash-completion loads
// the completion from the package's share/ when calcconv-batch is completed.
TEST_F(UnpackedPackage, PagesAndCompletionWorkFromTheRoot) {
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    SCOPED_TRACE(name);
    int status = -1;
    const std::string warnings =
        sh("MANWIDTH=80 MANPAGER=cat man --warnings -l " +
               shell_word(at("share/man/man1/" + std::string(name) + ".1.gz")) + " 2>&1 >/dev/null",
           &status);
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(status, 0);
  }
  temp_dir home;
  const std::string loaded = run_command(
      {"env", "HOME=" + home.path(), "XDG_DATA_DIRS=" + at("share"), "bash", "--norc", "-c",
       "source /usr/share/bash-completion/bash_completion; _completion_loader calcconv-batch; "
       "complete -p calcconv-batch"});
  EXPECT_EQ(loaded, "complete -F _calcconv_batch calcconv-batch\n");
}

TEST_F(UnpackedPackage, ProgramsRunFromTheRoot) {
  EXPECT_EQ(run_command({at("bin/calcconv-batch"), "--version"}),
            "calcconv-batch (calcconv) 1.00\n");
  EXPECT_EQ(run_command({at("bin/calcconv"), "--version"}), "calcconv 1.00\n");
  temp_dir work;
  int status = -1;
  run_command({at("bin/calcconv-batch"), "to-csv", at("share/doc/calcconv/examples/SAMPLE.DAT"),
               work.file("SAMPLE.CSV")},
              &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes_of(work.file("SAMPLE.CSV")),
            read_bytes_of(source_dir + "/examples/SAMPLE.CSV"));
  // And back into a copy of the worksheet: what the built program writes.
  const auto to_sheet = [&](const std::string& program, const std::string& worksheet) {
    write_bytes_to(work.file(worksheet), read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
    int code = -1;
    run_command({"sh", "-c",
                 "cd " + shell_word(work.path()) + " && " + shell_word(program) +
                     " to-sheet SAMPLE.CSV " + worksheet},
                &code);
    EXPECT_EQ(code, 0) << program;
    return read_bytes_of(work.file(worksheet));
  };
  const std::string packed = to_sheet(at("bin/calcconv-batch"), "PACKED.DAT");
  EXPECT_EQ(packed, to_sheet(CALCCONV_BATCH_BINARY, "BUILT.DAT"));
  EXPECT_NE(packed, read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
}

}  // namespace
