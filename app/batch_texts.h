// The texts of calcconv-batch's own messages.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
inline constexpr auto name_not_shift_jis = sjis("ファイル名にシフトJISで表せない文字があります。");
}  // namespace msg
