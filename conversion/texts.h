// The texts of the file opening.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
// stop_after shows this as the failed step, with the file services' last error message as the
// reason.
inline constexpr auto no_data_file = sjis("データファイルがありません");
inline constexpr auto no_worksheet_file = sjis("ミドリスコープのファイルがありません");
inline constexpr auto copy_failed = sjis("ファイル複写に失敗しました");
// Goes to fatal_stop alone: both files opened, so there is no error to add.
inline constexpr auto same_file = sjis("データファイルとミドリスコープのファイルが同じです。");
inline constexpr auto no_new_worksheet =
    sjis("ミドリスコープのファイルのフォルダに新しいファイルを作れません");
inline constexpr auto working_copy_name = sjis("working.bak");
}  // namespace msg
