#include "platform/loaded_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The library's own references to other libraries are looked up first
// among the libraries it depends on, as the loader does for a program
// linked with it, rather than through this program and its libraries
// first: that look-up takes a quarter of the load. This program defines
// none of the functions those libraries call (a copy of the standard
// streams at most, which it never sets), so the calls end in the same
// functions; only a library preloaded to stand in for one (LD_PRELOAD) is
// no longer called from the loaded library. The sanitizers must see every
// call (they stand in for malloc and the rest) and refuse that order, so
// their builds keep the usual one.
#if !defined(RTLD_DEEPBIND)
// A C library without that order (not glibc).
constexpr int own_scope_first = 0;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int own_scope_first = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr int own_scope_first = 0;
#else
constexpr int own_scope_first = RTLD_DEEPBIND;
#endif
#else
constexpr int own_scope_first = RTLD_DEEPBIND;
#endif

char failure[512] = "";

void keep_failure() {
  const char* why = ::dlerror();
  std::strncpy(failure, why ? why : "", sizeof failure - 1);
}

}  // namespace

void* load_library(const char* file_name) {
  // Every function bound now: a library that lacks one fails here, not in
  // the middle of a conversion.
  void* library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL | own_scope_first);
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

quiet_standard_error::quiet_standard_error() {
  const int saved_errno = errno;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (saved_ >= 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    if (null >= 0) ::close(null);
  }
  errno = saved_errno;
}

quiet_standard_error::~quiet_standard_error() {
  if (saved_ < 0) return;
  const int saved_errno = errno;
  while (::dup2(saved_, STDERR_FILENO) < 0 && errno == EINTR) {
  }
  ::close(saved_);
  errno = saved_errno;
}
