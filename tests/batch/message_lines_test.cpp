// calcconv-batch's message lines: the English of each text it shares with
// the interactive program, each message's line in the user's language, and
// the device that writes one line per message, naming its file.
#include "batch/message_lines.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "batch/conversions.h"
#include "batch/texts.h"
#include "conversion/texts.h"
#include "csv/csv_reader.h"
#include "platform/console_device.h"
#include "platform/cp932.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/message.h"
#include "services/messages.h"
#include "support/batch_messages.h"
#include "support/recording_console.h"
#include "support/texts.h"
#include "support/worksheet_builder.h"
#include "worksheet/cell_writer.h"

namespace wb = worksheet_builder;

namespace {

// The Japanese catalogue gives each text that the batch program shares
// with the interactive program exactly as the interactive program shows
// it; each has an English text of its own.
// In a process of its own: exits with the count of texts that are wrong.
[[noreturn]] void check_the_catalogue() {
  use_batch_messages_in("ja_JP.UTF-8");
  int count = 0;
  const shared_text* texts = shared_texts(&count);
  std::set<std::string> english;
  int wrong = count > 30 ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    const std::string want(reinterpret_cast<const char*>(texts[i].shift_jis.bytes),
                           static_cast<std::size_t>(texts[i].shift_jis.length));
    const char* japanese = ::dgettext("calcconv", texts[i].english);
    unsigned char converted[512];
    const int length = cp932::from_utf8(japanese, static_cast<int>(std::strlen(japanese)),
                                        converted, sizeof converted);
    if (length < 0 || std::string(reinterpret_cast<const char*>(converted),
                                  static_cast<std::size_t>(length)) != want) {
      std::fprintf(stderr, "wrong: %s\n", texts[i].english);
      ++wrong;
    }
    if (!english.insert(texts[i].english).second) {
      std::fprintf(stderr, "twice: %s\n", texts[i].english);
      ++wrong;
    }
  }
  std::exit(wrong);
}

TEST(BatchCatalogue, GivesTheInteractiveProgramsOwnTexts) {
  EXPECT_EXIT(check_the_catalogue(), ::testing::ExitedWithCode(0), "");
}

// Each kind of message and its two forms: the PC-9801 console's line (the
// bytes the interactive program writes) and calcconv-batch's, in English
// and in Japanese (the console's line unless given).
constexpr unsigned char data_name[] = {'D', 'A', 'T', 'A', '.', 'C', 'S', 'V'};
constexpr text data_file = {data_name, sizeof data_name};
constexpr unsigned char own_bytes[] = "something else";
constexpr text own_text = {own_bytes, sizeof own_bytes - 1};

struct message_case {
  const char* label;
  message_value message;
  std::string dos;  // UTF-8, turned into Shift-JIS
  std::string english;
  std::string japanese = "";  // empty: the console's line
};
const message_case message_cases[] = {
    {"a shared text", {.what = msg::file_not_found}, "ファイルが有りません。", "no such file"},
    {"one about a file",
     {.what = msg::file_not_found, .subject = data_file},
     "ファイルが有りません。",
     "no such file"},
    {"the data file's step, naming it",
     {.what = msg::file_not_found,
      .subject = data_file,
      .step = msg::no_data_file,
      .names_subject = true},
     "DATA.CSVデータファイルがありませんファイルが有りません。",
     "no such file",
     "ファイルが有りません。"},
    {"the data file's step, the name a host path",
     {.what = msg::file_not_found, .subject = data_file, .step = msg::no_data_file},
     "データファイルがありませんファイルが有りません。",
     "no such file",
     "ファイルが有りません。"},
    {"the worksheet's step",
     {.what = msg::path_not_found, .step = msg::no_worksheet_file},
     "ミドリスコープのファイルがありませんパス名が誤りです。",
     "no such folder, or the path is too long",
     "パス名が誤りです。"},
    {"the working copy's step",
     {.what = msg::disk_full, .step = msg::copy_failed},
     "ファイル複写に失敗しましたディスク容量限界です。",
     "cannot make the working copy: disk full",
     "ファイル複写に失敗しました: ディスク容量限界です。"},
    {"the new worksheet's step",
     {.what = msg::create_failed, .step = msg::no_new_worksheet},
     "ミドリスコープのファイルのフォルダに新しいファイルを作れませんファイルの生成に異常が有ります"
     "。",
     "cannot make a new file in the worksheet's folder: cannot create the file",
     "ミドリスコープのファイルのフォルダに新しいファイルを作れません: "
     "ファイルの生成に異常が有ります。"},
    {"a step without why",
     {.step = msg::no_data_file},
     "データファイルがありません",
     "no data file"},
    {"a value of the data file",
     {.what = msg::value_too_long,
      .place = message_place::data_file_value,
      .row = 12,
      .column = 345},
     "データファイルの12行目345列目の値はシフトJISで80バイトを超えています。",
     "record 12, field 345: value longer than 80 bytes in Shift-JIS"},
    {"a cell of the worksheet",
     {.what = msg::quote_not_closed, .place = message_place::worksheet_cell, .row = 7, .column = 8},
     "7行目8列目の引用符が閉じていません。",
     "row 7, column 8: quote not closed"},
    {"a text of the data file",
     {.what = msg::too_many_rows},
     "データファイルの行が999を超えています。",
     "the data file has more than 999 rows"},
    {"a text of the program's own", {.what = own_text}, "something else", "something else"},
    {"the program's own text at a cell",
     {.what = own_text, .place = message_place::worksheet_cell, .row = 1, .column = 702},
     "1行目702列目something else",
     "row 1, column 702: something else"},
};

TEST(MessageForms, OnThePc98ConsoleAreTheLineAsText) {
  for (const message_case& c : message_cases) {
    recording_console::install();
    print_message(c.message);
    const std::vector<recording_console::write_record> writes = recording_console::writes();
    recording_console::uninstall();
    std::string shown;
    for (const recording_console::write_record& w : writes) {
      EXPECT_EQ(w.trusted, 0) << c.label;
      shown += w.bytes;
    }
    EXPECT_EQ(shown, wb::sjis(c.dos)) << c.label;
  }
}

// In a process of its own: exits with the count of messages shown wrong.
[[noreturn]] void check_the_batch_forms(const char* locale, bool japanese) {
  use_batch_messages_in(locale);
  int wrong = 0;
  for (const message_case& c : message_cases) {
    const std::string want = !japanese            ? wb::sjis(c.english)
                             : c.japanese.empty() ? wb::sjis(c.dos)
                                                  : wb::sjis(c.japanese);
    if (batch_form_of(c.message) != want) {
      std::fprintf(stderr, "wrong: %s\n", c.label);
      ++wrong;
    }
  }
  std::exit(wrong);
}

// calcconv-batch's line: on a Japanese locale the console's, but for the
// steps that fail on the file the line names; in English each part in its
// place.
TEST(MessageForms, OfCalcconvBatchAreInTheUsersLanguage) {
  EXPECT_EXIT(check_the_batch_forms("C.UTF-8", false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(check_the_batch_forms("ja_JP.UTF-8", true), ::testing::ExitedWithCode(0), "");
}

// In a process of its own: two message lines on calcconv-batch's device,
// one about a file that is not the subject set last.
[[noreturn]] void tell_two_lines() {
  use_batch_messages_in("C.UTF-8");
  set_message_program_name("calcconv-batch");
  use_console_device(&batch_message_device());
  console_start();
  const std::string work = "WORK.DAT";
  set_message_subject(as_text(work));
  print_message({.what = msg::quote_not_closed,
                 .subject = data_file,
                 .place = message_place::worksheet_cell,
                 .row = 7,
                 .column = 8});
  new_line();
  print_message(message_about_subject(msg::disk_full));
  beep();
  new_line();
  console_end();
  std::exit(0);
}

// Each line names the file of its message, whatever the subject is.
TEST(MessageForms, OfCalcconvBatchNameTheirOwnFile) {
  EXPECT_EXIT(tell_two_lines(), ::testing::ExitedWithCode(0),
              "^calcconv-batch: DATA.CSV: row 7, column 8: quote not closed\n"
              "calcconv-batch: WORK.DAT: disk full\n$");
}

// In a process of its own: text that begins a line and the messages after
// it on calcconv-batch's device, and a line the program leaves unfinished.
[[noreturn]] void tell_text_and_unfinished_line() {
  batch.texts_started = false;
  use_batch_messages_in("C.UTF-8");
  set_message_program_name("calcconv-batch");
  use_console_device(&batch_message_device());
  console_start();
  const std::string first = "FIRST.DAT";
  const std::string second = "SECOND.DAT";
  set_message_subject(as_text(first));
  print_text(as_text("cell A1 "));
  // A message without a file of its own joins the line begun.
  set_message_subject(as_text(second));
  print_message({.what = msg::disk_full});
  new_line();
  // An empty line is none.
  new_line();
  print_message(message_about_subject(msg::read_failed));
  console_end();
  std::exit(0);
}

// A line names the file that was the subject when it began; the end of the
// device ends a line left open.
TEST(MessageLines, NameTheSubjectOfTheirStartAndEndAtTheDevicesEnd) {
  EXPECT_EXIT(tell_text_and_unfinished_line(), ::testing::ExitedWithCode(0),
              "^calcconv-batch: FIRST.DAT: cell A1 disk full\n"
              "calcconv-batch: SECOND.DAT: cannot read the file\n$");
}

}  // namespace
