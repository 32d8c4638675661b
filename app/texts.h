// The texts of the menu and the prompts.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
inline constexpr auto title = sjis("     newミドリスコープ カルク コンバータ        ");
inline constexpr auto version = sjis(" 1.00       by  Pavo's    ");
inline constexpr auto menu_line_1 = sjis("      ミドリスコープカルク  -->     ＣＳＶ形式");
inline constexpr auto menu_line_2 = sjis("          ＣＳＶ形式        -->  ミドリスコープカルク");
inline constexpr auto key_help = sjis("上下キーで選択し、リターンを押して下さい");
inline constexpr auto key_help_end = sjis(" ／ 終了は ESC ");
// The marker and its blank are both 5 bytes wide, so the blank covers it exactly. They fit in the
// leading spaces of the menu lines, 6 and 10, and leave the words untouched.
inline constexpr auto marker = sjis(" ☆  ");
inline constexpr auto marker_blank = sjis("     ");
inline constexpr auto mode1_header =
    sjis("ミドリスコープのファイル名と出力ファイル名を入力して下さい   ");
// The three prompts are 30 bytes each, so the input fields line up at column 30 with 50 columns
// left.
inline constexpr auto worksheet_prompt = sjis("ミドリスコープのファイル名は？");
inline constexpr auto output_prompt = sjis("出力ファイル名は  ？          ");
inline constexpr auto mode2_header =
    sjis("データファイル名と ミドリスコープのファイル名を入力して下さい");
inline constexpr auto data_prompt = sjis("データファイル名は  ？        ");
inline constexpr auto zero_field_width = sjis("文字列入力の桁数指定がゼロになっています。");
}  // namespace msg
