// The texts of calcconv-batch's own messages.
#pragma once

#include "services/sjis_literal.h"

namespace msg {}  // namespace msg
