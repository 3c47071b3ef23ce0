// Word steps: each flag, in single-byte and in double-byte text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/strings.h"
#include "platform/win32/text.h"
#include "presentation/text/editrec.h"
#include "presentation/text/textbreak.h"
#include "presentation/text/textedit.h"
#include "presentation/text/textlayout.h"

namespace {

// Switches the process-wide code page and string mode for one test and puts single-byte mode and
// code page 1252 back at scope exit. With dbcs false the constructor sets neither, so it relies on
// the earlier scope having restored them.
struct Mode {
  explicit Mode(bool dbcs) {
    if (dbcs) {
      platform_set_codepage(932);
      str_mode_set(true, 'J', false);
    }
    // Comes after the code page and string mode are set, the same order the destructor follows.
    text_break_reset();
  }
  ~Mode() {
    str_mode_set(false, 'E', false);
    platform_set_codepage(1252);
    text_break_reset();
  }
};

// One table row. from, bound and want are byte offsets, not character counts. bound is the end of
// the text for a forward step and the lowest offset allowed for a backward one.
struct Step {
  bool forward;
  int from, bound, flags, want;
  const char* why;
};

// Picks the direction per row. Only the backward call also takes the whole text length, since its
// bound is the lower limit. EXPECT_EQ lets the remaining rows run after a failure, and the message
// names the row.
void run(const std::string& t, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    const int got = s.forward ? text_next_word_boundary(t.c_str(), s.from, s.bound, s.flags)
                              : text_prev_word_boundary(t.c_str(), s.from, int(t.size()), s.bound, s.flags);
    EXPECT_EQ(got, s.want) << (s.forward ? "forward from " : "backward from ") << s.from << ": " << s.why;
  }
}

// From offset 2 with no flags the step covers ab.cd and ends at 7, the first space. Comparing
// classes ends it at 4, where the full stop begins. Backwards from 9, the start-from-space flag
// crosses the two spaces to 7 and then the word to 2, while adding the stop flag ends at 7.
TEST(TextWords, SingleByteStepsFollowEachFlag) {
  Mode mode(false);
  // 0 1 2 3 4 5 6 7 8 9 10
  // _ _ a b . c d _ _ e f
  const std::string t = "  ab.cd  ef";
  const int n = int(t.size());
  run(t, {
             {true, 0, n, 0, 7, "leading spaces, then every non-space"},
             {true, 0, n, kWordStopAfterSpaces, 2, "stops once the spaces are skipped"},
             {true, 2, n, kWordStopAfterSpaces, 7, "no leading spaces: the word"},
             {true, 2, n, kWordSkipTrailingSpaces, 9, "the spaces after the word too"},
             {true, 2, n, kWordCompareClasses, 4, "a letter and a symbol differ in class"},
             {true, 2, n, kWordCompareClasses | kWordSymbolsAsLetters, 7, "symbols count as letters"},
             {true, 2, n, kWordBreakClasses, 7, "single-byte characters never part"},
             {true, 0, 5, 0, 5, "never past the end"},
             {true, n, n, 0, n, "at the end"},
             {false, 7, 0, 0, 2, "back to the word's start"},
             {false, 9, 0, 0, 9, "a space before: no step without the start-from-space flag"},
             {false, 9, 0, kWordStartFromSpace, 2, "over the spaces, then the word"},
             {false, 9, 0, kWordStartFromSpace | kWordStopAfterSpaces, 7, "stops before the spaces"},
             {false, 7, 0, kWordSkipTrailingSpaces, 0, "the spaces before the word too"},
             {false, 7, 0, kWordCompareClasses, 5, "the letters after the symbol"},
             {false, 7, 4, 0, 4, "never before the lower bound"},
             {false, 0, 0, kWordStartFromSpace, 0, "at the start"},
         });
}

// From offset 2 the plain step ends at 4, between hiragana and comma. With the break classes the
// comma may not start a line, so the step goes on through it and both letters to the full-width
// space at 10.
TEST(TextWords, DoubleByteStepsFollowEachFlag) {
  Mode mode(true);
  // Hiragana (not word characters), a comma (a word character that never starts a line), two
  // full-width letters, the full-width space, hiragana.
  const std::string a = "\x82\xA0", comma = "\x81\x41", A = "\x82\x60", B = "\x82\x61", ws = "\x81\x40";
  const std::string t = a + a + comma + A + B + ws + a;  // characters at 0 2 4 6 8 10 12
  // Seven characters of two bytes each, so n is 14. A bound of 1 therefore cuts the first
  // character in half.
  const int n = int(t.size());
  run(t, {
             {true, 0, n, 0, 2, "hiragana part anywhere"},
             {true, 2, n, 0, 4, "a hiragana and a comma part by the word-character test"},
             {true, 2, n, kWordBreakClasses, 10, "the break classes keep the comma with the character before"},
             {true, 4, n, 0, 10, "word characters stay together up to the full-width space"},
             {true, 4, n, kWordCompareClasses, 6, "a symbol and a letter differ in class"},
             {true, 4, n, kWordCompareClasses | kWordSymbolsAsLetters, 10, "symbols count as letters"},
             {true, 6, n, kWordSkipTrailingSpaces, 12, "the full-width space after the word too"},
             {true, 10, n, kWordStopAfterSpaces, 12, "the full-width space is a space"},
             {true, 0, 1, 0, 1, "a character cut by the end is not read past it"},
             {false, 12, 0, 0, 12, "a space before: no step"},
             {false, 12, 0, kWordStartFromSpace, 4, "over the space, back to the comma"},
             {false, 12, 0, kWordStartFromSpace | kWordBreakClasses, 2, "the comma takes the character before"},
             {false, 12, 0, kWordStartFromSpace | kWordStopAfterSpaces, 10, "stops before the space"},
             {false, 10, 0, kWordCompareClasses, 6, "the two letters"},
             {false, 4, 0, kWordSkipTrailingSpaces, 2, "one hiragana, no spaces before it"},
         });
}

// Byte offsets: ab is 0 and 1, a space 2, the full-width letter 3 and 4, the long-vowel mark 5 and
// 6, a space 7 and c 8. The double-byte word thus runs from 3 to 7, and a bytewise scan could stop
// at 4 or 6.
TEST(TextWords, DoubleByteEditWordsKeepCharactersWhole) {
  Mode mode(true);
  // The second bytes of a full-width letter (0x60) and of a long-vowel mark (0x5B) are
  // punctuation as single bytes; neither ends the word.
  const std::string t = std::string("ab ") + "\x82\x60" + "\x81\x5B" + " c";
  EditRecord* e = edit_create(RECT{0, 0, 200, 32000}, RECT{0, 0, 200, 100}, 0, nullptr);
  ASSERT_NE(e, nullptr);
  edit_insert_text(e, t.c_str(), int(t.size()));
  // The start is sought from the space after the word and the end from the word's first byte, so
  // each search must cross both characters.
  const int start = edit_word_start(e, 7), end = edit_word_end(e, 3);
  edit_destroy(e);
  EXPECT_EQ(start, 3) << "back over both double-byte letters";
  EXPECT_EQ(end, 7) << "no second byte ends the word";
}

}  // namespace
