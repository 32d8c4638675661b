// calcconv-batch's table of options against what reads it: the check of a
// call takes each option with the commands of its row and refuses it with
// every other, and the lines of --help name those commands where they name
// any.
#include "batch/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

constexpr batch_command commands[] = {batch_command::to_csv, batch_command::to_sheet,
                                      batch_command::to_xlsx, batch_command::info};

// A value the option takes.
std::string value_for(const batch_option& o) {
  if (o.id == batch_option_id::encoding) return "utf8";
  if (o.id == batch_option_id::dates) return "text";
  return "OUT";
}

batch_call parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"calcconv-batch"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_batch_call(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, EachCommandTakesTheOptionsOfItsRowAndRefusesTheOthers) {
  for (const batch_option& o : batch_options()) {
    if (o.commands == 0) continue;  // --help and --version act alone
    for (const bool by_letter : {false, true}) {
      if (by_letter && o.letter == '\0') continue;
      for (batch_command c : commands) {
        std::vector<std::string> words;
        if (by_letter) {
          words.push_back(std::string("-") + o.letter);
        } else {
          words.push_back(std::string("--") + o.name);
        }
        if (o.takes_value) words.push_back(value_for(o));
        words.insert(words.end(), {batch_command_name(c), "A.DAT", "B.DAT"});
        SCOPED_TRACE(testing::PrintToString(words));
        const batch_call call = parse(words);
        if (o.commands & command_bit(c)) {
          EXPECT_EQ(call.command, c) << call.problem;
        } else {
          EXPECT_EQ(call.command, batch_command::wrong);
          const std::string problem = call.problem;
          EXPECT_EQ(problem.rfind(std::string("option '") + o.shown + "' is for ", 0), 0u)
              << problem;
          for (batch_command other : commands) {
            const std::string named = std::string(" ") + batch_command_name(other) + " ";
            const bool takes = (o.commands & command_bit(other)) != 0;
            EXPECT_EQ(problem.find(named) != std::string::npos, takes) << problem;
          }
        }
      }
    }
  }
}

// An option's lines in --help start with its names; the commands they give
// before a colon ("to-csv, to-xlsx: ...") are those of its row, and an
// option of every command gives none.
TEST(Options, TheHelpNamesTheCommandsOfEachOption) {
  const std::string help = batch_help_text();
  for (const batch_option& o : batch_options()) {
    SCOPED_TRACE(o.name);
    const std::string lines = o.help;
    ASSERT_NE(help.find(lines), std::string::npos) << "in --help";
    const std::string names = o.letter != '\0' ? std::string("  -") + o.letter + ", --" + o.name
                                               : std::string("      --") + o.name;
    EXPECT_EQ(lines.rfind(names, 0), 0u) << lines;
    // The text after the names (and the value's placeholder).
    const std::size_t text =
        lines.find_first_not_of(" \n", lines.find_first_of(" \n", names.size()));
    ASSERT_NE(text, std::string::npos);
    static const std::regex command_list(
        "(to-csv|to-sheet|to-xlsx|info)(, (to-csv|to-sheet|to-xlsx|info))*: .*");
    std::smatch m;
    const std::string rest = lines.substr(text);
    std::string given;
    if (std::regex_search(rest, m, command_list, std::regex_constants::match_continuous))
      given = rest.substr(0, rest.find(": "));
    std::string expected;
    for (batch_command c : commands) {
      if ((o.commands & command_bit(c)) == 0 || o.commands == every_command) continue;
      if (!expected.empty()) expected += ", ";
      expected += batch_command_name(c);
    }
    // --excel says which command writes what in its text.
    if (o.id == batch_option_id::excel) continue;
    EXPECT_EQ(given, expected) << lines;
  }
}

}  // namespace
