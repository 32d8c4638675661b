// Shell completion of calcconv-batch: the bash script completes each word of
// a command line as bash would (COMP_WORDS split as bash splits them), bash
// finds the installed script by itself, and Tab in a real bash and a real zsh
// completes what the command line expects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/options.h"
#include "install/installed_tree.h"
#include "support/file_bytes.h"
#include "support/missing_tool.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "support/tmux_terminal.h"

namespace {

const std::string source_dir = CALCCONV_SOURCE_DIR;
const std::string bash_script = source_dir + "/completion/calcconv-batch.bash";
const std::string zsh_script = source_dir + "/completion/_calcconv-batch";

bool have(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A folder of the names a user has beside their worksheets.
void make_files(const temp_dir& dir) {
  for (const char* name : {"LEDGER.DAT", "old.dat", "Mixed.Dat", "-odd.DAT", "notes.txt",
                           "DATA.CSV", "data.csv", "book.XLSX", "sub/IN.DAT", "two words/A.DAT",
                           "plain/notes.txt", "plain/readme", "plain/deeper/x"}) {
    const std::string path = dir.file(name);
    run_command({"mkdir", "-p", path.substr(0, path.rfind('/'))});
    write_bytes_to(path, "");
  }
}

struct line_case {
  const char* line;
  std::vector<std::string> offered;  // sorted as the C locale sorts
  const char* compopt = "";          // what the function set with compopt
};

void PrintTo(const line_case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

const std::vector<std::string> commands = {"info", "to-csv", "to-sheet", "to-xlsx"};
// Worksheets: *.DAT in any case, and the folders.
const std::vector<std::string> worksheets = {"-odd.DAT", "LEDGER.DAT", "Mixed.Dat", "old.dat",
                                             "plain",    "sub",        "two words"};
const std::vector<std::string> csv_files = {"DATA.CSV", "data.csv", "plain", "sub", "two words"};
const std::vector<std::string> workbooks = {"book.XLSX", "plain", "sub", "two words"};
const std::vector<std::string> folders = {"plain", "sub", "two words"};
const std::vector<std::string> every_file = {"-odd.DAT",  "DATA.CSV", "LEDGER.DAT", "Mixed.Dat",
                                             "book.XLSX", "data.csv", "notes.txt",  "old.dat",
                                             "plain",     "sub",      "two words"};
const std::vector<std::string> none = {};
const char* names = "-o filenames";

const line_case line_cases[] = {
    // The command, also after options.
    {"calcconv-batch ", commands},
    {"calcconv-batch to-", {"to-csv", "to-sheet", "to-xlsx"}},
    {"calcconv-batch --quiet ", commands},
    {"calcconv-batch --encoding sjis ", commands},
    {"calcconv-batch -d out ", commands},
    // The operands each command expects.
    {"calcconv-batch to-csv ", worksheets, names},
    {"calcconv-batch to-csv L", {"LEDGER.DAT"}, names},
    {"calcconv-batch to-csv LEDGER.DAT ", csv_files, names},
    {"calcconv-batch to-csv - ", csv_files, names},
    {"calcconv-batch to-csv LEDGER.DAT OUT.CSV ", none},
    {"calcconv-batch to-csv -d out LEDGER.DAT old.dat ", worksheets, names},
    {"calcconv-batch -d out to-csv LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-csv -dout LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-csv --dir=out LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-csv --di out LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-sheet ", csv_files, names},
    {"calcconv-batch to-sheet DATA.CSV ", worksheets, names},
    {"calcconv-batch to-sheet --backup OLD.BAK D", {"DATA.CSV"}, names},
    {"calcconv-batch to-sheet --back=OLD.BAK DATA.CSV L", {"LEDGER.DAT"}, names},
    {"calcconv-batch to-sheet DATA.CSV LEDGER.DAT ", none},
    {"calcconv-batch to-xlsx ", worksheets, names},
    {"calcconv-batch to-xlsx LEDGER.DAT ", workbooks, names},
    {"calcconv-batch to-xlsx --book=ALL.XLSX LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-xlsx -d out LEDGER.DAT ", worksheets, names},
    {"calcconv-batch to-xlsx LEDGER.DAT OUT.XLSX ", none},
    {"calcconv-batch info ", worksheets, names},
    {"calcconv-batch info LEDGER.DAT old.dat ", worksheets, names},
    {"calcconv-batch info sub/", {"sub/IN.DAT"}, names},
    // No worksheet by its name in that folder: any file.
    {"calcconv-batch info plain/", {"plain/deeper", "plain/notes.txt", "plain/readme"}, names},
    // After "--" a word that starts with "-" is a name.
    {"calcconv-batch info -- -", {"-odd.DAT"}, names},
    {"calcconv-batch -- to-csv -odd.DAT ", csv_files, names},
    // The options of each command; "=" options leave the cursor on the value.
    {"calcconv-batch to-csv -",
     {"--dir=", "--encoding=", "--excel", "--lf", "--no-clobber", "--quiet", "--rfc4180", "--utf8",
      "--verbose", "-d", "-n"}},
    {"calcconv-batch to-sheet --",
     {"--allow-empty", "--backup=", "--check", "--encoding=", "--excel", "--quiet", "--rfc4180",
      "--utf8", "--verbose"}},
    {"calcconv-batch to-sheet --al", {"--allow-empty"}},
    {"calcconv-batch to-cvs ", every_file, names},
    {"calcconv-batch to-xlsx --",
     {"--book=", "--dates=", "--dir=", "--encoding=", "--no-clobber", "--quiet", "--rfc4180",
      "--utf8", "--verbose"}},
    {"calcconv-batch to-csv --n", {"--no-clobber"}},
    {"calcconv-batch to-csv --l", {"--lf"}},
    // -n bundled with -d still takes the folder after it.
    {"calcconv-batch to-csv -nd ", folders, names},
    {"calcconv-batch to-xlsx -nd out LEDGER.DAT ", worksheets, names},
    {"calcconv-batch info --",
     {"--encoding=", "--json", "--quiet", "--rfc4180", "--tsv", "--utf8", "--verbose"}},
    {"calcconv-batch info LEDGER.DAT --j", {"--json"}},
    {"calcconv-batch --v", {"--verbose", "--version"}},
    {"calcconv-batch --h", {"--help"}},
    {"calcconv-batch to-csv --d", {"--dir="}, "-o nospace"},
    {"calcconv-batch to-sheet --ch", {"--check"}},
    // Option values.
    {"calcconv-batch -d ", folders, names},
    {"calcconv-batch to-csv --dir ", folders, names},
    {"calcconv-batch to-csv --dir=s", {"sub"}, names},
    {"calcconv-batch to-csv -ds", {"-dsub/"}, "-o nospace"},
    {"calcconv-batch to-sheet --backup ", every_file, names},
    {"calcconv-batch to-xlsx --book ", workbooks, names},
    {"calcconv-batch --encoding ", {"auto", "sjis", "utf8"}},
    {"calcconv-batch --encoding=s", {"sjis"}},
    {"calcconv-batch to-sheet --enc=u", {"utf8"}},
    {"calcconv-batch to-xlsx --dates=", {"dates", "text"}},
    {"calcconv-batch to-xlsx --dates ", {"dates", "text"}},
    {"calcconv-batch to-xlsx --dates=d", {"dates"}},
    {"calcconv-batch to-xlsx --dates=t", {"text"}},
};

class BashCompletion : public ::testing::TestWithParam<line_case> {
 protected:
  static void SetUpTestSuite() {
    files_ = new temp_dir;
    make_files(*files_);
  }
  static void TearDownTestSuite() { delete files_; }
  static temp_dir* files_;
};

temp_dir* BashCompletion::files_ = nullptr;

// What the script offers for a line completed at its end, one a line, then
// "compopt: ...".
std::string offered(const std::string& folder, const std::string& line, int* status) {
  return run_command(
      {"bash", source_dir + "/tests/install/complete_line.sh", bash_script, folder, line}, status);
}

TEST_P(BashCompletion, OffersWhatTheCommandLineExpects) {
  if (!have("/usr/share/bash-completion/bash_completion"))
    SKIP_WITHOUT_TOOL() << "no bash-completion";
  const line_case& c = GetParam();
  std::string expected;
  for (const std::string& word : c.offered) expected += word + "\n";
  expected += std::string("compopt: ") + c.compopt + "\n";
  int status = -1;
  EXPECT_EQ(offered(files_->path(), c.line, &status), expected) << c.line;
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, BashCompletion, ::testing::ValuesIn(line_cases),
                         [](const ::testing::TestParamInfo<line_case>& info) {
                           // "L12_to_csv_LEDGER_DAT_": the words after the program.
                           std::string name = "L" + std::to_string(info.index) + "_";
                           for (const char* c = info.param.line + 15; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The installed scripts: where bash-completion and zsh look under the
// prefix, the same bytes as the sources.
class InstalledCompletion : public installed_tree {};

TEST_F(InstalledCompletion, ScriptsAreWhereTheShellsLook) {
  EXPECT_EQ(read_bytes_of(at("share/bash-completion/completions/calcconv-batch")),
            read_bytes_of(bash_script));
  EXPECT_EQ(read_bytes_of(at("share/zsh/vendor-completions/_calcconv-batch")),
            read_bytes_of(zsh_script));
}

// bash-completion loads a command's completion when it is first asked for,
// from bash-completion/completions in each of XDG_DATA_DIRS (by default
// /usr/local/share and /usr/share).
TEST_F(InstalledCompletion, BashCompletionLoadsTheScriptByItself) {
  if (!have("/usr/share/bash-completion/bash_completion"))
    SKIP_WITHOUT_TOOL() << "no bash-completion";
  temp_dir home;
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; "
      "_completion_loader calcconv-batch; complete -p calcconv-batch";
  int status = -1;
  const std::string out =
      run_command({"env", "HOME=" + home.path(), "XDG_DATA_DIRS=" + at("share"),
                   "PATH=" + at("bin") + ":/usr/bin:/bin", "bash", "--norc", "-c", script},
                  &status);
  EXPECT_EQ(out, "complete -F _calcconv_batch calcconv-batch\n");
  EXPECT_EQ(status, 0);
}

// A shell in a real terminal, with the installed program first on PATH and
// the installed share/ as the only data folder.
class ShellInTerminal : public InstalledCompletion {
 protected:
  void start(const std::string& shell) {
    make_files(files_);
    terminal_.start(files_.path(), "env HOME=" + home_.path() + " XDG_DATA_DIRS=" + at("share") +
                                       " PATH=" + at("bin") + ":/usr/bin:/bin " + shell);
  }
  // Types text and Tab, and waits for the command line to read `shown`, with
  // the cursor at its end (after the space that ends a completed word).
  bool completes(const std::string& text, const std::string& shown) {
    terminal_.type(text);
    terminal_.keys({"Tab"});
    std::string trimmed = shown;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    return terminal_.wait_until([&] {
      const cursor_state at = terminal_.cursor();
      return terminal_.row(at.row) == trimmed && at.column == static_cast<int>(shown.size()) + 1;
    });
  }
  // Presses Tab twice and waits for a row of the list to read `row`.
  bool lists(const std::string& row) {
    terminal_.keys({"Tab", "Tab"});
    return terminal_.wait_until([&] {
      for (const std::string& r : terminal_.screen())
        if (contains(r, row)) return true;
      return false;
    });
  }
  void clear_line() {
    terminal_.keys({"C-u", "C-l"});
    ASSERT_TRUE(terminal_.wait_until([&] { return terminal_.row(2).empty(); }));
  }
  std::string screen_text() {
    std::string text;
    for (const std::string& row : terminal_.screen()) text += row + "\n";
    return text;
  }

  temp_dir home_;
  temp_dir files_;
  tmux_terminal terminal_{100, 25};
};

TEST_F(ShellInTerminal, TabInBashCompletesCommandsOptionsAndFiles) {
  if (!have("/usr/share/bash-completion/bash_completion"))
    SKIP_WITHOUT_TOOL() << "no bash-completion";
  write_bytes_to(home_.file(".bashrc"),
                 "source /usr/share/bash-completion/bash_completion\nPS1='$ '\n");
  start("bash --rcfile " + home_.file(".bashrc") + " -i");
  ASSERT_TRUE(terminal_.wait_for_text("$")) << screen_text();
  clear_line();
  EXPECT_TRUE(completes("calcconv-batch to-s", "$ calcconv-batch to-sheet ")) << screen_text();
  EXPECT_TRUE(completes("D", "$ calcconv-batch to-sheet DATA.CSV ")) << screen_text();
  EXPECT_TRUE(completes("L", "$ calcconv-batch to-sheet DATA.CSV LEDGER.DAT ")) << screen_text();
  clear_line();
  EXPECT_TRUE(completes("calcconv-batch to-csv -d t", "$ calcconv-batch to-csv -d two\\ words/"))
      << screen_text();
  clear_line();
  EXPECT_TRUE(completes("calcconv-batch --enc", "$ calcconv-batch --encoding=")) << screen_text();
  EXPECT_TRUE(lists("auto  sjis  utf8")) << screen_text();
  clear_line();
  terminal_.type("calcconv-batch to-xlsx --dates=");
  EXPECT_TRUE(lists("dates  text")) << screen_text();
}

TEST_F(ShellInTerminal, TabInZshCompletesCommandsOptionsAndFiles) {
  if (!have("/usr/bin/zsh")) SKIP_WITHOUT_TOOL() << "no zsh";
  write_bytes_to(home_.file(".zshrc"), "fpath=(" + at("share/zsh/vendor-completions") +
                                           " $fpath)\nautoload -Uz compinit\ncompinit -u -D\n"
                                           "PS1='%% '\n");
  start("env ZDOTDIR=" + home_.path() + " zsh -i");
  ASSERT_TRUE(terminal_.wait_for_text("%")) << screen_text();
  clear_line();
  EXPECT_TRUE(completes("calcconv-batch to-s", "% calcconv-batch to-sheet ")) << screen_text();
  EXPECT_TRUE(completes("D", "% calcconv-batch to-sheet DATA.CSV ")) << screen_text();
  EXPECT_TRUE(completes("L", "% calcconv-batch to-sheet DATA.CSV LEDGER.DAT ")) << screen_text();
  clear_line();
  EXPECT_TRUE(completes("calcconv-batch --enc", "% calcconv-batch --encoding=")) << screen_text();
  EXPECT_TRUE(completes("u", "% calcconv-batch --encoding=utf8 ")) << screen_text();
  clear_line();
  // Each value of --dates, the default too.
  EXPECT_TRUE(
      completes("calcconv-batch to-xlsx --dates=d", "% calcconv-batch to-xlsx --dates=dates "))
      << screen_text();
  clear_line();
  EXPECT_TRUE(
      completes("calcconv-batch to-xlsx --dates=t", "% calcconv-batch to-xlsx --dates=text "))
      << screen_text();
  clear_line();
  terminal_.type("calcconv-batch -d ");
  EXPECT_TRUE(lists("plain/")) << screen_text();
  EXPECT_TRUE(contains(screen_text(), "two\\ words/")) << screen_text();
  EXPECT_FALSE(contains(screen_text(), "LEDGER.DAT")) << screen_text();
}

// The options and commands that --help names, which the scripts must know:
// an option added to the program and not to its completion fails here.
std::set<std::string> help_names() {
  const std::string help =
      run_command({"env", "LC_ALL=C", "LANGUAGE=", CALCCONV_BATCH_BINARY, "--help"});
  std::set<std::string> names;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      std::size_t end = at + 2;
      while (end < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-'))
        ++end;
      if (end > at + 3 && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '['))
        names.insert(line.substr(at, end - at));
    }
    const std::size_t dots = line.find("]... ");
    if (dots != std::string::npos) {
      std::istringstream words(line.substr(dots + 5));
      std::string command;
      words >> command;
      if (!command.empty() && command[0] != '[' && command[0] != '-') names.insert(command);
    }
  }
  return names;
}

// Whether `script` has `name` as a word of its own (an "=" may follow).
bool names_word(const std::string& script, const std::string& name) {
  for (std::size_t at = script.find(name); at != std::string::npos;
       at = script.find(name, at + 1)) {
    const char before = at == 0 ? ' ' : script[at - 1];
    const std::size_t end = at + name.size();
    const char after = end < script.size() ? script[end] : ' ';
    if (std::string(" '\n()").find(before) != std::string::npos &&
        std::string(" '\n=[\\").find(after) != std::string::npos)
      return true;
  }
  return false;
}

TEST(CompletionScripts, KnowEveryCommandAndOptionTheHelpNames) {
  const std::set<std::string> names = help_names();
  ASSERT_TRUE(names.count("to-csv") && names.count("--encoding")) << "no names in --help";
  const std::string bash = read_bytes_of(bash_script);
  const std::string zsh = read_bytes_of(zsh_script);
  for (const std::string& name : names) {
    EXPECT_TRUE(names_word(bash, name)) << "add " << name << " to completion/calcconv-batch.bash";
    EXPECT_TRUE(names_word(zsh, name) || contains(zsh, "," + name + "=}"))
        << "add " << name << " to completion/_calcconv-batch";
  }
}

const char* const command_names[] = {"to-csv", "to-sheet", "to-xlsx", "info"};

// The options the table gives a command (nullptr: before any command,
// where every option may come), as a script offers them: "--NAME", with
// "=" after a name that takes a value where asked, and "-LETTER".
std::set<std::string> table_options(const char* command, bool with_equals) {
  batch_commands commands = every_command;
  for (batch_command c : {batch_command::to_csv, batch_command::to_sheet, batch_command::to_xlsx,
                          batch_command::info})
    if (command && std::string(command) == batch_command_name(c)) commands = command_bit(c);
  std::set<std::string> words;
  for (const batch_option& o : batch_options()) {
    if (command && (o.commands & commands) == 0) continue;
    words.insert(std::string("--") + o.name + (with_equals && o.takes_value ? "=" : ""));
    if (o.letter != '\0') words.insert(std::string("-") + o.letter);
  }
  return words;
}

// The words of the lines of `out` that start with "-", the line
// "compopt: ..." aside.
std::set<std::string> options_in(const std::string& out) {
  std::set<std::string> words;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line[0] == '-') words.insert(line);
  return words;
}

std::string shown(const std::set<std::string>& words) {
  std::string all;
  for (const std::string& w : words) all += w + " ";
  return all;
}

// The options bash and zsh offer before a command and after each command
// are the table's: those the command takes (the check of a call refuses
// the others), the ones --help names.
TEST(CompletionScripts, OfferEachCommandTheOptionsItTakes) {
  if (!have("/usr/share/bash-completion/bash_completion"))
    SKIP_WITHOUT_TOOL() << "no bash-completion";
  if (!have("/usr/bin/zsh")) SKIP_WITHOUT_TOOL() << "no zsh";
  temp_dir files;  // empty: no file name that starts with "-"
  std::vector<const char*> commands(std::begin(command_names), std::end(command_names));
  commands.push_back(nullptr);
  for (const char* command : commands) {
    const std::string line =
        std::string("calcconv-batch ") + (command ? std::string(command) + " " : "") + "-";
    SCOPED_TRACE(line);
    int status = -1;
    EXPECT_EQ(shown(options_in(offered(files.path(), line, &status))),
              shown(table_options(command, true)))
        << "completion/calcconv-batch.bash";
    EXPECT_EQ(status, 0);
    // zsh offers the names; "=" is its own suffix.
    status = -1;
    const std::string zsh =
        run_command({"zsh", "-f", source_dir + "/tests/install/complete_line.zsh",
                     source_dir + "/completion", files.path(), line},
                    &status);
    EXPECT_EQ(shown(options_in(zsh)), shown(table_options(command, false)))
        << "completion/_calcconv-batch";
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
