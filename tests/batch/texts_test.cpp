// The texts of calcconv-batch: language names, the translation of texts and
// counts, Shift-JIS for the console, what goes straight to a stream, and
// the filling in of values.
#include "batch/texts.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/conversions.h"
#include "support/batch_messages.h"
#include "support/locales.h"

namespace {

TEST(BatchTexts, KnowALanguageNameByItsShape) {
  for (const char* name : {"ja", "ja_JP", "ja_JP.UTF-8", "ja_JP.eucJP", "sr@latin", "es_419", "ast",
                           "pt_BR.utf8@euro", "C", "POSIX"})
    EXPECT_TRUE(is_language_name(name)) << name;
  for (const char* name :
       {"", "j", "jpan", "JA", "ja_jp", "ja_JP.", "ja_JP.UTF.8", "ja_JP/x", "..", "../ja", "ja/..",
        "/usr/share/locale/ja", "ja JP", "ja_JP@", "ja_JPN_X", "C.UTF-8/.."})
    EXPECT_FALSE(is_language_name(name)) << name;
  EXPECT_EQ(language_names_of("../x:ja:/tmp/y:en_GB::fr"), "ja:en_GB:fr");
  EXPECT_EQ(language_names_of("../x"), "");
}

// What is written straight to a stream (the help) has nothing in it that
// acts on the terminal, whatever a catalogue holds.
TEST(BatchTexts, ForTheLocaleShowsControlCharactersAsQuestionMarks) {
  ::setenv("LOCPATH", test_locale_path().c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(for_locale("a\x1b]52;c;x\x07\tb\n\x7f\xc2\x9b"
                       "2J \xc3\xa9\xe8\xa1\xa8"),
            "a?]52;c;x?\tb\n??2J \xc3\xa9\xe8\xa1\xa8");
}

// A catalogue's bytes that are no UTF-8 reach no terminal either.
TEST(BatchTexts, ForTheLocaleShowsBytesOfNoCharacterAsQuestionMarks) {
  ::setenv("LOCPATH", test_locale_path().c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(for_locale("a\xff b\xe8\xa1 c\xc3"), "a? b?? c?");
}

TEST(BatchTexts, FillTakesOnlyTheValuesItIsGiven) {
  EXPECT_EQ(fill("%d files, %d failed", {3, 1}), "3 files, 1 failed");
  EXPECT_EQ(fill("%s: %s", {}, {"a", "b"}), "a: b");
  EXPECT_EQ(fill("%s %s %d %n %x 100%%", {}, {"one"}), "one   %n %x 100%");
  EXPECT_EQ(fill("%", {}), "%");
}

// In a process of its own (the texts start once per process): exits with
// the count of checks that failed, each told on standard error.
int wrong = 0;
void check(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "wrong: %s\n", what);
  ++wrong;
}

// The form of a count is chosen by the English rule (1 and the rest),
// never by a catalogue's plural rule; each form is looked up on its own.
[[noreturn]] void choose_count_forms(const char* locale) {
  batch.texts_started = false;
  use_batch_messages_in(locale);
  const char* one = N_("%d file converted, %d failed");
  const char* many = N_("%d files converted, %d failed");
  check(std::strcmp(tr_count(one, many, 1), tr(one)) == 0, "1");
  for (unsigned long count : {0ul, 2ul, 11ul, 21ul, 101ul})
    check(std::strcmp(tr_count(one, many, count), tr(many)) == 0, "more than 1, or 0");
  std::exit(wrong);
}

TEST(BatchTexts, CountsTakeTheFormOfTheEnglishRule) {
  EXPECT_EXIT(choose_count_forms("C.UTF-8"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(choose_count_forms("ja_JP.UTF-8"), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void translate_counts() {
  batch.texts_started = false;
  use_batch_messages_in("ja_JP.UTF-8");
  check(std::strcmp(
            tr_count(N_("%d file converted, %d failed"), N_("%d files converted, %d failed"), 1),
            "%d個のファイルを変換しました。失敗は%d個です。") == 0,
        "the Japanese of the count");
  check(std::strcmp(tr("a text no catalogue has"), "a text no catalogue has") == 0,
        "the English of a text without an entry");
  std::exit(wrong);
}

TEST(BatchTexts, TranslateFromTheCatalogueOrKeepTheEnglish) {
  EXPECT_EXIT(translate_counts(), ::testing::ExitedWithCode(0), "");
}

// The console's Shift-JIS: the same bytes for the same English each time,
// the translation's.
[[noreturn]] void give_console_texts() {
  batch.texts_started = false;
  use_batch_messages_in("ja_JP.UTF-8");
  const text first = tr_text(N_("no such file"));
  const text again = tr_text(N_("no such file"));
  const std::string bytes(reinterpret_cast<const char*>(first.bytes),
                          static_cast<std::size_t>(first.length));
  check(bytes ==
            "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x97\x4c\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
            "\x42",
        "the Shift-JIS of the Japanese");
  check(again.bytes == first.bytes && again.length == first.length, "kept for the run");
  std::exit(wrong);
}

TEST(BatchTexts, ForTheConsoleAreTheTranslationInShiftJisKeptForTheRun) {
  EXPECT_EXIT(give_console_texts(), ::testing::ExitedWithCode(0), "");
}

TEST(BatchTexts, ShiftJisOfKeepsEveryCharacterItHasAndMarksTheRest) {
  struct sjis_case {
    const char* label;
    const char* utf8;
    std::string shift_jis;
  };
  const sjis_case cases[] = {
      {"ASCII", "a-Z 0,9\r\n", "a-Z 0,9\r\n"},
      {"double-byte characters", "ファイル", "\x83\x74\x83\x40\x83\x43\x83\x8b"},
      {"a half-width katakana", "ｱ", "\xb1"},
      {"a character with no Shift-JIS form", "caf\xc3\xa9!", "caf?!"},
      {"a character of four bytes", "a\xf0\x9f\x98\x80z", "a?z"},
      {"a byte that is no UTF-8",
       "a\xff"
       "b",
       "a?b"},
      {"a character cut short", "a\xe8\xa1", "a??"},
      {"nothing", "", ""},
  };
  for (const sjis_case& c : cases) EXPECT_EQ(shift_jis_of(c.utf8), c.shift_jis) << c.label;
}

// The start of the translation keeps only LANGUAGE's language names, and
// sets the messages' category alone: numbers and character classes stay
// those of the C locale, which the conversions rely on.
[[noreturn]] void start_with_language(const char* language, const char* kept) {
  ::setenv("LOCPATH", test_locale_path().c_str(), 1);
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  ::setenv("LANGUAGE", language, 1);
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  batch.texts_started = false;  // as at the start of the process
  start_batch_texts();
  const char* now = std::getenv("LANGUAGE");
  check(kept ? now && std::strcmp(now, kept) == 0 : now == nullptr, "LANGUAGE");
  check(numeric == std::setlocale(LC_NUMERIC, nullptr), "LC_NUMERIC");
  check(ctype == std::setlocale(LC_CTYPE, nullptr), "LC_CTYPE");
  check(std::strcmp(std::setlocale(LC_MESSAGES, nullptr), "ja_JP.UTF-8") == 0, "LC_MESSAGES");
  std::exit(wrong);
}

TEST(BatchTexts, StartKeepsTheLanguageNamesAndTheMessagesCategoryAlone) {
  EXPECT_EXIT(start_with_language("ja", "ja"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_with_language("../x:ja:/tmp/y", "ja"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_with_language("../x:/tmp/y", nullptr), ::testing::ExitedWithCode(0), "");
}

}  // namespace
