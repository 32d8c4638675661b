// The table of host calls under the DOS layer: the real one, the one in use,
// and the hooked one for tests.
#include "platform/dos_host_calls.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// Made from the same list as the enum dos_host_call, so a call's number is also its index here.
constexpr const char* call_names[] = {
#define DOS_HOST_CALL_NAME(result, name, parameters, arguments, real, releases) #name,
    DOS_HOST_CALLS(DOS_HOST_CALL_NAME)
#undef DOS_HOST_CALL_NAME
};

// ---- the hook ------------------------------------------------------------------

dos_host_hook* hook_in_use = nullptr;

// Each call of the table in use while a hook is: the hook's member.
#define DOS_HOST_CALL_HOOKED(result, name, parameters, arguments, real, releases) \
  result hooked_##name parameters { return hook_in_use->name arguments; }
DOS_HOST_CALLS(DOS_HOST_CALL_HOOKED)
#undef DOS_HOST_CALL_HOOKED

constexpr dos_host_calls hooked_calls = {
#define DOS_HOST_CALL_ENTRY(result, name, parameters, arguments, real, releases) hooked_##name,
    DOS_HOST_CALLS(DOS_HOST_CALL_ENTRY)
#undef DOS_HOST_CALL_ENTRY
};

// The hook of one function, over the calls given.
class function_hook final : public dos_host_hook {
 public:
  void take(const dos_host_calls& under, dos_host_call_hook hook) {
    below_ = under;
    hook_ = hook;
  }
  int before(dos_host_call call) override { return hook_(call); }

 private:
  dos_host_call_hook hook_ = nullptr;
};

}  // namespace

namespace dos_detail {
// Initialised from a constant, so it is usable even by constructors that run before main.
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

dos_host_hook::dos_host_hook() : below_(real_calls) {}
dos_host_hook::~dos_host_hook() {
  if (hook_in_use == this) {
    hook_in_use = nullptr;
    if (dos_detail::host.open == hooked_calls.open) dos_restore_host_calls();
  }
}

int dos_host_hook::before(dos_host_call) { return 0; }

#define DOS_HOST_HOOK_MEMBER(result, name, parameters, arguments, real, releases) \
  result dos_host_hook::name parameters {                                         \
    if (const int error = before(dos_host_call::name)) {                          \
      if constexpr (releases) below_.name arguments;                              \
      errno = error;                                                              \
      return dos_host_detail::failure_result<result>();                           \
    }                                                                             \
    return below_.name arguments;                                                 \
  }
DOS_HOST_CALLS(DOS_HOST_HOOK_MEMBER)
#undef DOS_HOST_HOOK_MEMBER

void dos_use_host_hook(dos_host_hook& hook) {
  hook_in_use = &hook;
  dos_detail::host = hooked_calls;
}

dos_host_calls dos_hooked_host_calls(const dos_host_calls& under, dos_host_call_hook hook) {
  static function_hook one;
  one.take(under, hook);
  hook_in_use = &one;
  return hooked_calls;
}
