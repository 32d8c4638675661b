// What `make install` puts in place: the programs, both manual pages (which
// groff and man read without a warning, and which describe every command
// and option the programs have), the README and the examples.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/installed_tree.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"

namespace {

// Compares the installed tree with the source folder, the build folder and what the programs say
// of themselves. The fixture installs once for the suite, and a failed install stops each test
// before its body; the tests only read that shared tree, so their order does not matter. The pages
// are tested from two sides: groff and man format them, and the names drawn from each program's
// --help are looked up in the roff text. Help and version come from the programs in the build
// folder, while the catalogue test runs the installed one.
const std::string source_dir = CALCCONV_SOURCE_DIR;

// stat follows links, so a link whose target is gone counts as absent; a folder counts as present.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// "command" is built into the shell, hence sh -c. The name goes in unquoted and must be a plain
// word.
bool on_path(const std::string& program) {
  int status = 0;
  run_command({"sh", "-c", "command -v " + program + " >/dev/null"}, &status);
  return status == 0;
}

// A shell command's standard error, with its exit status in *status.
std::string errors_of(const std::string& command, int* status) {
  // The order of the redirections matters: standard error first takes over the captured output,
  // then standard output alone is dropped. The other way round, both would be lost.
  return run_command({"sh", "-c", command + " 2>&1 >/dev/null"}, status);
}

class Installed : public installed_tree {
 protected:
  static std::string page(const std::string& name) { return at("share/man/man1/" + name + ".1"); }
};

TEST_F(Installed, PutsTheProgramsThePagesAndTheDocumentsInPlace) {
  for (const char* file :
       {"bin/calcconv", "bin/calcconv-batch", "share/man/man1/calcconv.1",
        "share/man/man1/calcconv-batch.1", "share/doc/calcconv/README.md",
        "share/doc/calcconv/examples/SAMPLE.DAT", "share/doc/calcconv/examples/SAMPLE.CSV"})
    EXPECT_TRUE(exists(at(file))) << file;
  EXPECT_EQ(::access(at("bin/calcconv").c_str(), X_OK), 0);
  EXPECT_EQ(read_bytes_of(page("calcconv")), read_bytes_of(source_dir + "/man/calcconv.1"));
  EXPECT_EQ(read_bytes_of(at("share/doc/calcconv/examples/SAMPLE.DAT")),
            read_bytes_of(source_dir + "/examples/SAMPLE.DAT"));
}

// The installed program finds its catalogue where it was installed.
TEST_F(Installed, TheJapaneseCatalogueIsFoundBesideTheProgram) {
  EXPECT_EQ(read_bytes_of(at("share/locale/ja/LC_MESSAGES/calcconv.mo")),
            read_bytes_of(std::string(CALCCONV_BUILD_DIR) + "/locale/ja/LC_MESSAGES/calcconv.mo"));
  temp_dir dir;
  // LANGUAGE is emptied because gettext prefers it to LC_ALL when choosing a catalogue. The new,
  // empty folder guarantees that NOPE.DAT is not found.
  const std::string run = "cd '" + dir.path() + "' && LOCPATH='" + CALCCONV_TEST_LOCPATH +
                          "' LANGUAGE= LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 '" +
                          at("bin/calcconv-batch") + "' info NOPE.DAT 2>&1";
  EXPECT_EQ(run_command({"sh", "-c", run}), "calcconv-batch: NOPE.DAT: ファイルが有りません。\n");
}

TEST_F(Installed, PagesPassGroffWithoutAWarning) {
  if (!on_path("groff")) SKIP_WITHOUT_TOOL() << "no groff";
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    SCOPED_TRACE(name);
    int status = -1;
    // groff can warn and still exit with 0, so the text must be empty as well. -z drops the
    // formatted page.
    EXPECT_EQ(errors_of("groff -man -ww -z '" + page(name) + "'", &status), "");
    EXPECT_EQ(status, 0);
  }
}

TEST_F(Installed, ManShowsThePagesCleanly) {
  if (!on_path("man")) SKIP_WITHOUT_TOOL() << "no man";
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    SCOPED_TRACE(name);
    // A fixed width keeps the layout independent of the terminal, and cat keeps a pager from
    // waiting for a key. -l takes the page by its path, not from the system's manual.
    const std::string man =
        "MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l '" + page(name) + "'";
    int status = -1;
    EXPECT_EQ(errors_of(man, &status), "");
    EXPECT_EQ(status, 0);
    // A second run, since errors_of throws the page itself away.
    const std::string shown = run_command({"sh", "-c", man + " 2>/dev/null"});
    EXPECT_TRUE(contains(shown, "NAME")) << shown;
    // The space after the name keeps "calcconv" from matching "calcconv-batch".
    EXPECT_TRUE(contains(shown, "NAME\n       " + std::string(name) + " ")) << shown;
    EXPECT_TRUE(contains(shown, "SYNOPSIS")) << shown;
    EXPECT_TRUE(contains(shown, "EXIT STATUS")) << shown;
  }
}

// A program's answer to --help or --version.
std::string answer(const std::string& program, const char* option) {
  return run_command({std::string(CALCCONV_BUILD_DIR) + "/" + program, option});
}

// The long options and the commands that a help text names: "--name" words,
// and the words after "]..." on the usage lines.
std::set<std::string> names_in_help(const std::string& help) {
  std::set<std::string> names;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      std::size_t end = at + 2;
      while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                                   line[end] == '-' || line[end] == '_'))
        ++end;
      // A bare "--" is no name, nor is one inside a word: "[--help]" gives "--help", but "a--b"
      // gives nothing.
      if (end > at + 2 && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '['))
        names.insert(line.substr(at, end - at));
    }
    const std::size_t dots = line.find("]... ");
    if (dots != std::string::npos && (starts_with(line, "Usage:") || contains(line, " or: "))) {
      // "]... " is five characters long, so "Usage: prog [OPTION]... info FILE" leaves "info FILE"
      // and yields "info". A word starting with "[" or "-" is an argument or option, not a
      // command.
      std::istringstream words(line.substr(dots + 5));
      std::string command;
      words >> command;
      if (!command.empty() && command[0] != '[' && command[0] != '-') names.insert(command);
    }
  }
  return names;
}

// How roff writes a name: every "-" as "\-".
std::string in_roff(const std::string& name) {
  std::string out;
  // "--help" becomes "\-\-help".
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST_F(Installed, PagesNameEveryCommandAndOptionOfTheirProgram) {
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    SCOPED_TRACE(name);
    const std::set<std::string> names = names_in_help(answer(name, "--help"));
    // Without this, an empty help text would give no names and the loop below would pass without
    // testing anything.
    EXPECT_TRUE(names.count("--help") && names.count("--version"));
    const std::string roff = read_bytes_of(page(name));
    for (const std::string& n : names)
      EXPECT_TRUE(contains(roff, in_roff(n)))
          << name << " --help names " << n << ": describe it in man/" << name << ".1";
  }
}

TEST_F(Installed, PagesCarryTheVersionTheProgramsGive) {
  std::string version = answer("calcconv", "--version");  // "calcconv 1.00\n"
  ASSERT_TRUE(starts_with(version, "calcconv ")) << version;
  // Drops the 9 characters of "calcconv " and the final newline: of 14 characters, 4 remain,
  // "1.00".
  version = version.substr(9, version.size() - 10);
  EXPECT_EQ(answer("calcconv-batch", "--version"), "calcconv-batch (calcconv) " + version + "\n");
  for (const char* name : {"calcconv", "calcconv-batch"}) {
    const std::string roff = read_bytes_of(page(name));
    // Only the page's first line counts; the closing quote in the search keeps a longer version
    // from matching.
    const std::string th = roff.substr(0, roff.find('\n'));
    EXPECT_TRUE(contains(th, "\"calcconv " + version + "\"")) << th;
  }
}

TEST_F(Installed, TheCalcconvPageTellsTheKeysTheScreensTheWorkingCopyAndTheExitCodes) {
  const std::string roff = read_bytes_of(page("calcconv"));
  for (const char* part : {".SH THE MENU", ".SH THE FILE-NAME PROMPTS", ".SH EXIT STATUS",
                           ".B working.bak", "Ctrl\\-X", "ESC", "Return", ".B 0", ".B 1", ".B 2"})
    EXPECT_TRUE(contains(roff, part)) << part;
}

}  // namespace
