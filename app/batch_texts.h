// The texts of calcconv-batch's own messages.
#pragma once

#include "services/sjis_literal.h"

namespace msg {
inline constexpr auto same_output_as_before =
    sjis("出力ファイルの名前が前のファイルと同じになるので変換しません。");
}  // namespace msg
