#include "services/text.h"

#include <cstring>

void assign_text(text_variable& v, text t) {
  if (t.length < 0 || t.length > text_capacity) return;
  if (t.length > 0) std::memmove(v.bytes, t.bytes, static_cast<std::size_t>(t.length));
  v.length = t.length;
}

bool same_text(text a, text b) {
  return a.length == b.length &&
         (a.length == 0 || std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.length)) == 0);
}
