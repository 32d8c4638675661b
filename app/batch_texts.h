// The texts of calcconv-batch's own messages.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
// Holds the batch program's message texts as compile-time constants built by sjis. Those beginning
// with the particle の, such as value_cut, continue a phrase and need a noun before them.
inline constexpr auto same_output_as_before =
    sjis("出力ファイルの名前が前のファイルと同じになるので変換しません。");
inline constexpr auto value_cut = sjis("の値は80バイトを超えるので切りました。");
inline constexpr auto out_of_order =
    sjis("のレコードは順番が前後しているので、前の値の後に書きました。");
inline constexpr auto read_as_utf8_by_mark = sjis("UTF-8として読みます（バイト順マーク）。");
inline constexpr auto read_as_utf8 = sjis("UTF-8として読みます。");
inline constexpr auto read_as_shift_jis = sjis("シフトJISとして読みます。");
}  // namespace msg
