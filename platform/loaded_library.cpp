#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstring>

namespace {

char failure[512] = "";

void keep_failure() {
  const char* why = ::dlerror();
  std::strncpy(failure, why ? why : "", sizeof failure - 1);
}

}  // namespace

void* load_library(const char* file_name) {
  // Every function bound now: a library that lacks one fails here, not in
  // the middle of a conversion.
  void* library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!library) keep_failure();
  return library;
}

void* library_function(void* library, const char* name) {
  ::dlerror();
  void* function = ::dlsym(library, name);
  if (!function) keep_failure();
  return function;
}

const char* library_failure() { return failure; }
