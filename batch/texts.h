// The texts of calcconv-batch's own messages.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
// The workbook of to-xlsx: what happened to a cell (after its place,
// "12行目3列目").
inline constexpr auto cell_out_of_order =
    sjis("のセルは前のセルより前にあります。その場所に置きました。");
inline constexpr auto cell_given_twice = sjis("のセルは二度目です。後の値にしました。");
inline constexpr auto cell_bytes_replaced =
    sjis("の値に文字でないバイトがあります。U+FFFDにしました。");
inline constexpr auto cell_has_no_place = sjis("のセルはシートに置けないので飛ばしました。");
inline constexpr auto xlsx_writer_not_loaded =
    sjis("xlsxファイルを書くライブラリ(libxlsxwriter)を読み込めません。");
inline constexpr auto xlsx_too_few_descriptors =
    sjis("同時に開けるファイルの数が足りないので、ワークブックを作りません。");
inline constexpr auto xlsx_no_scratch_folder =
    sjis("一時ファイルのフォルダを作れないので、ワークブックを作りません。");
inline constexpr auto output_is_a_worksheet =
    sjis("出力ファイルはミドリスコープのファイルです。上書きしません。");
inline constexpr auto data_file_is_a_worksheet =
    sjis("データファイルはミドリスコープのファイルです。変換しません。");
inline constexpr auto output_is_worksheet =
    sjis("出力ファイルとミドリスコープのファイルが同じです。");
inline constexpr auto same_output_as_before =
    sjis("出力ファイルの名前が前のファイルと同じになるので変換しません。");
inline constexpr auto value_cut = sjis("の値は80バイトを超えるので切りました。");
inline constexpr auto out_of_order =
    sjis("のレコードは順番が前後しているので、前の値の後に書きました。");
inline constexpr auto read_as_utf8_by_mark = sjis("UTF-8として読みます（バイト順マーク）。");
inline constexpr auto read_as_utf8 = sjis("UTF-8として読みます。");
inline constexpr auto read_as_shift_jis = sjis("シフトJISとして読みます。");
}  // namespace msg
