// The host-call table and its hooked form: every call of the list reaches
// the hook first, by its own name, and a refused call fails as the host's
// would (or still gives back what it holds).
#include "platform/dos_host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "support/scratch_dir.h"

namespace {

// The table as the list of its pointers, in the order of the list.
constexpr int pointers = static_cast<int>(sizeof(dos_host_calls) / sizeof(void (*)()));
static_assert(pointers == dos_host_call_count, "one pointer per call of the list");

void (*entry(const dos_host_calls& calls, int i))() {
  void (*p)() = nullptr;
  std::memcpy(&p, reinterpret_cast<const char*>(&calls) + static_cast<std::size_t>(i) * sizeof p,
              sizeof p);
  return p;
}

dos_host_call seen = dos_host_call::open;
int seen_count = 0;
int refusal = 0;
int hook(dos_host_call c) {
  seen = c;
  ++seen_count;
  return refusal;
}

TEST(HostCalls, EveryCallHasANameOfItsOwnAndAWrapperInTheHookedTable) {
  const dos_host_calls& real = dos_real_host_calls();
  const dos_host_calls hooked = dos_hooked_host_calls(real, hook);
  std::set<std::string> names;
  for (int i = 0; i < dos_host_call_count; ++i) {
    SCOPED_TRACE(i);
    const std::string name = dos_host_call_name(static_cast<dos_host_call>(i));
    EXPECT_NE(name, "?");
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_NE(entry(real, i), nullptr) << name;
    EXPECT_NE(entry(hooked, i), nullptr) << name;
    EXPECT_NE(entry(hooked, i), entry(real, i)) << name << " goes round the hook";
  }
  EXPECT_EQ(std::string(dos_host_call_name(dos_host_call::renameat)), "renameat");
}

TEST(HostCalls, TheHookSeesEachCallAndMayRefuseIt) {
  scratch_dir dir;
  make_file("FILE", "bytes");
  const dos_host_calls hooked = dos_hooked_host_calls(dos_real_host_calls(), hook);
  refusal = 0;
  seen_count = 0;
  const int fd = hooked.open("FILE", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(seen, dos_host_call::open);
  char buffer[8];
  EXPECT_EQ(hooked.read(fd, buffer, sizeof buffer), 5);
  EXPECT_EQ(seen, dos_host_call::read);

  refusal = EIO;
  errno = 0;
  EXPECT_EQ(hooked.read(fd, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(hooked.malloc(16), nullptr);
  EXPECT_EQ(seen, dos_host_call::malloc);
  EXPECT_EQ(hooked.opendir("."), nullptr);
  // A refused close still closes: the descriptor is gone, as after a real
  // failure.
  EXPECT_EQ(hooked.close(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(seen_count, 6);
  refusal = 0;
}

// The table in use is the one given, until the real one is restored.
TEST(HostCalls, TheTableInUseIsTheOneGiven) {
  const dos_host_calls hooked = dos_hooked_host_calls(dos_real_host_calls(), hook);
  dos_use_host_calls(hooked);
  EXPECT_EQ(dos_host_calls_in_use().stat, hooked.stat);
  dos_restore_host_calls();
  EXPECT_EQ(dos_host_calls_in_use().stat, dos_real_host_calls().stat);
}

}  // namespace
