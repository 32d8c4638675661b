// The table of host calls under the DOS layer: the real one, the one in use,
// and the hooked one for tests.
#include "platform/dos_host_calls.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <type_traits>

#include "platform/dos_internal.h"

namespace {
// getrlimit's resource is of the C library's own type (glibc's enum, an int
// elsewhere).
template <typename Resource>
int call_getrlimit(int (*call)(Resource, struct rlimit*), int resource, struct rlimit* limit) {
  return call(static_cast<Resource>(resource), limit);
}
}  // namespace

namespace dos_host_detail {
int getrlimit(int resource, struct rlimit* limit) {
  return call_getrlimit(::getrlimit, resource, limit);
}
int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
}  // namespace dos_host_detail

namespace {

// Each real call, as a plain function of the table's type (a library
// function may be declared with attributes or overloads of its own).
#define DOS_HOST_CALL_REAL(result, name, parameters, arguments, real, releases) \
  result real_##name parameters { return real arguments; }
DOS_HOST_CALLS(DOS_HOST_CALL_REAL)
#undef DOS_HOST_CALL_REAL

constexpr dos_host_calls real_calls = {
#define DOS_HOST_CALL_ENTRY(result, name, parameters, arguments, real, releases) real_##name,
    DOS_HOST_CALLS(DOS_HOST_CALL_ENTRY)
#undef DOS_HOST_CALL_ENTRY
};

constexpr const char* call_names[] = {
#define DOS_HOST_CALL_NAME(result, name, parameters, arguments, real, releases) #name,
    DOS_HOST_CALLS(DOS_HOST_CALL_NAME)
#undef DOS_HOST_CALL_NAME
};

// ---- the hooked table ---------------------------------------------------------

dos_host_calls hooked_under = real_calls;
dos_host_call_hook hook = nullptr;

template <typename R>
R failure_result() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

#define DOS_HOST_CALL_HOOKED(result, name, parameters, arguments, real, releases) \
  result hooked_##name parameters {                                               \
    if (const int error = hook(dos_host_call::name)) {                            \
      if constexpr (releases) hooked_under.name arguments;                        \
      errno = error;                                                              \
      return failure_result<result>();                                            \
    }                                                                             \
    return hooked_under.name arguments;                                           \
  }
DOS_HOST_CALLS(DOS_HOST_CALL_HOOKED)
#undef DOS_HOST_CALL_HOOKED

constexpr dos_host_calls hooked_calls = {
#define DOS_HOST_CALL_ENTRY(result, name, parameters, arguments, real, releases) hooked_##name,
    DOS_HOST_CALLS(DOS_HOST_CALL_ENTRY)
#undef DOS_HOST_CALL_ENTRY
};

}  // namespace

namespace dos_detail {
dos_host_calls host = real_calls;
}

const char* dos_host_call_name(dos_host_call call) {
  const int i = static_cast<int>(call);
  return i >= 0 && i < dos_host_call_count ? call_names[i] : "?";
}

const dos_host_calls& dos_real_host_calls() { return real_calls; }
void dos_use_host_calls(const dos_host_calls& calls) { dos_detail::host = calls; }
void dos_restore_host_calls() { dos_detail::host = real_calls; }
const dos_host_calls& dos_host_calls_in_use() { return dos_detail::host; }

dos_host_calls dos_hooked_host_calls(const dos_host_calls& under, dos_host_call_hook h) {
  hooked_under = under;
  hook = h;
  return hooked_calls;
}
