// The file services' texts.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
// Written here as UTF-8 and turned into Shift-JIS bytes at compile time, so each full-width
// character takes two: disk_full's 11 characters make 22 bytes. The namespace is shared with
// message.h, so a new name must not repeat one there.
inline constexpr auto bad_name = sjis("ファイル名が誤りです。");
inline constexpr auto file_not_found = sjis("ファイルが有りません。");
inline constexpr auto path_not_found = sjis("パス名が誤りです。");
inline constexpr auto too_many_open = sjis("同時にオープンするファイル数が限界です。");
inline constexpr auto open_failed = sjis("ファイルのオープンに異常が有ります。");
inline constexpr auto too_many_on_disk = sjis("ディスク上の総ファイル数が限界です。");
inline constexpr auto create_failed = sjis("ファイルの生成に異常が有ります。");
inline constexpr auto write_failed = sjis("ファイルの書き込みで異常が発生しました。");
inline constexpr auto read_failed = sjis("ファイルの読み込みで異常が発生しました。");
// Tells a full disk apart from the general write failure above, as file_state keeps separate flags
// for the two.
inline constexpr auto disk_full = sjis("ディスク容量限界です。");
inline constexpr auto close_unopened = sjis("オープンされていないファイルをクローズしました。");
inline constexpr auto close_failed = sjis("ファイルクローズエラー。");
inline constexpr auto access_unopened = sjis("オープンされていないファイルをアクセスしました。");
inline constexpr auto open_twice = sjis("ファイルを重複してオープンしようとしています。");
inline constexpr auto handle_limit = sjis("同時オープンするファイルの総数が限界です。");
inline constexpr auto cannot_reopen = sjis("再オープンできません。");
inline constexpr auto seek_failed = sjis("ファイルポインタの設定／移動に異常が有りました。");
// Not a failure but a notice, that files still open are being closed; set_closing_notice can turn
// such a notice off.
inline constexpr auto closing_open_files = sjis("オープン中のファイルをクローズします。");
inline constexpr auto copy_no_memory = sjis("メモリが少ないのでファイル複写できません。");
inline constexpr auto copy_time_failed = sjis("ファイル日時の設定に異常があります。");
inline constexpr auto folder_in_use = sjis("このフォルダで別の変換が実行中です。");
inline constexpr auto file_too_large = sjis("ファイルが大きすぎて扱えません。");
// A bare predicate, "is a folder", that names no file: the reader learns which one only from the
// message's subject.
inline constexpr auto is_a_folder = sjis("フォルダです。");
inline constexpr auto read_only_file = sjis("読み込み専用のファイルです。書き込めません。");
inline constexpr auto not_a_folder = sjis("フォルダではありません。");
inline constexpr auto name_too_long = sjis("名前が長すぎます。");
}  // namespace msg
