/*
 * Decides whether calcconv goes on to its menu. The first argument settles the call: a "--" with
 * nothing after it lets the program run, --help and --version are answered on standard output, and
 * everything else goes through wrong_call to standard error. The caller must stop on false and use
 * the exit code, which is filled in on every path.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/stream_console.h"

namespace {

constexpr const char* usage = "Usage: calcconv [--help | --version]\n";

// The message quotes the argument as calcconv-batch quotes its own: nothing
// in it acts on the terminal.
bool wrong_call(const char* format, const char* what, int* exit_code) {
  // A control byte takes 3 bytes as its picture, and no other character
  // grows.
  std::vector<char> shown(3 * std::strlen(what) + 1);
  show_host_text(what, shown.data(), static_cast<int>(shown.size()));
  std::fputs("calcconv: ", stderr);
  // The format needs exactly one %s, and it receives the converted copy rather than the argument
  // itself.
  std::fprintf(stderr, format, shown.data());
  std::fprintf(stderr, "\n%sTry 'calcconv --help' for more information.\n", usage);
  *exit_code = 2;
  return false;
}

}  // namespace

// CALCCONV_VERSION has to be a string literal, because it is joined to its neighbours at compile
// time; there is no fallback text without it.
const char* calcconv_version_text() { return "calcconv " CALCCONV_VERSION "\n"; }

// The first line repeats the usage constant, so the two have to change together.
const char* calcconv_help_text() {
  return "Usage: calcconv [--help | --version]\n"
         "Move cell values between a worksheet file of the Japanese DOS spreadsheet\n"
         "and a CSV file, on a full-screen menu in the terminal.\n"
         "\n"
         "Started without arguments, calcconv shows its menu. Choose the direction with\n"
         "the cursor keys and Return, then type the two file names:\n"
         "  1  a worksheet file into a new CSV file;\n"
         "  2  the values of a CSV file into an existing worksheet file, which is\n"
         "     copied, as it was, to working.bak in the current folder once both files\n"
         "     have passed their checks.\n"
         "ESC at the menu ends the program. The terminal must be at least 80 columns\n"
         "by 20 rows. For scripts, calcconv-batch does the same from the command line.\n"
         "\n"
         "      --help     display this help and exit\n"
         "      --version  output version information and exit\n"
         "\n"
         "Exit status:\n"
         " 0  the conversion is done, or ESC ended the program at the menu\n"
         " 1  it failed (the message on the screen says why), it was stopped, or the\n"
         "    terminal does not fit\n"
         " 2  wrong call\n"
         "\n"
         "See calcconv(1) for the keys, the screens and working.bak.\n";
}

bool take_command_line(int argc, const char* const* argv, int* exit_code) {
  *exit_code = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      if (i + 1 < argc) return wrong_call("extra operand '%s'", argv[i + 1], exit_code);
      return true;
    }
    if (argument[0] == '-' && argument[1] == '-') {
      const char* name = argument + 2;
      const char* equals = std::strchr(name, '=');
      const std::size_t length =
          equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
      // Any beginning of a name is accepted, such as --h or --vers. The two names differ in their
      // first letter, so help and version are never both true. A length of 0, as in "--=x",
      // matches neither and is refused as unrecognized.
      const bool help = length > 0 && std::strncmp("help", name, length) == 0 && length <= 4;
      const bool version = length > 0 && std::strncmp("version", name, length) == 0 && length <= 7;
      if (!help && !version) return wrong_call("unrecognized option '%s'", argument, exit_code);
      if (equals) {
        char shown[16];
        // Quotes the full option name even for an abbreviation: "--he=1" is reported as '--help'.
        std::snprintf(shown, sizeof shown, "--%s", help ? "help" : "version");
        return wrong_call("option '%s' doesn't allow an argument", shown, exit_code);
      }
      // --help and --version act at once.
      std::fputs(help ? calcconv_help_text() : calcconv_version_text(), stdout);
      *exit_code = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
      return false;
    }
    // A lone "-" passes by this test and is refused below as an extra operand, since the program
    // reads no file named on its command line.
    if (argument[0] == '-' && argument[1] != '\0') {
      const char letter[2] = {argument[1], '\0'};
      return wrong_call("invalid option -- '%s'", letter, exit_code);
    }
    return wrong_call("extra operand '%s'", argument, exit_code);
  }
  // Reached only without arguments, as every path through the loop body returns.
  return true;
}
