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

}  // namespace
