// The host-call table and its hooks: every call of the list reaches the
// hook's member of its own name with its arguments, which an override may
// change, as it may change the result; before() sees every call first, and
// a refused call fails as the host's would (or still gives back what it
// holds).
#include "platform/dos_host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "support/file_bytes.h"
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

// A hook that notes each call, and changes what a test asks of it: a write
// cut to its first bytes, a read that says it got nothing, a stat answered
// in place of the host.
struct noting_hook : dos_host_hook {
  std::string seen;
  dos_host_call refused = dos_host_call::acl_free;
  std::size_t write_at_most = 1000;

  int before(dos_host_call call) override {
    seen += std::string(dos_host_call_name(call)) + " ";
    return call == refused ? EIO : 0;
  }
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    return dos_host_hook::write(fd, buffer, std::min(count, write_at_most));
  }
  ssize_t read(int fd, void* buffer, std::size_t count) override {
    const ssize_t got = dos_host_hook::read(fd, buffer, count);
    return got > 0 ? 0 : got;
  }
  int stat(const char* path, struct stat* status) override {
    if (std::strcmp(path, "NOWHERE") == 0) return refuse<int>(dos_host_call::stat, ENOENT);
    return dos_host_hook::stat(path, status);
  }
};

TEST(HostCalls, AHookSeesTheArgumentsAndMayChangeThemOrTheResult) {
  scratch_dir dir;
  noting_hook hook;
  dos_use_host_hook(hook);
  const dos_host_calls& calls = dos_host_calls_in_use();
  const int fd = calls.open("FILE", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  hook.write_at_most = 3;
  EXPECT_EQ(calls.write(fd, "abcdef", 6), 3) << "cut short";
  hook.write_at_most = 1000;
  EXPECT_EQ(calls.write(fd, "gh", 2), 2);
  char buffer[8];
  EXPECT_EQ(calls.lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(calls.read(fd, buffer, sizeof buffer), 0) << "the result changed";
  struct stat st = {};
  EXPECT_EQ(calls.stat("FILE", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  errno = 0;
  EXPECT_EQ(calls.stat("NOWHERE", &st), -1) << "answered in place of the host";
  EXPECT_EQ(errno, ENOENT);
  hook.refused = dos_host_call::stat;
  EXPECT_EQ(calls.stat("NOWHERE", &st), -1);
  EXPECT_EQ(errno, EIO) << "before() refuses it first";
  hook.refused = dos_host_call::close;
  EXPECT_EQ(calls.close(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "a refused close still closes";
  EXPECT_EQ(hook.seen, "open write write lseek read stat stat stat close ");
  EXPECT_EQ(read_bytes_of("FILE"), "abcgh");
  dos_restore_host_calls();
  EXPECT_EQ(dos_host_calls_in_use().stat, dos_real_host_calls().stat);
}

// A hook that ends while it is in use leaves the real calls in use.
TEST(HostCalls, AHookThatEndsLeavesTheRealCalls) {
  {
    noting_hook hook;
    dos_use_host_hook(hook);
    EXPECT_NE(dos_host_calls_in_use().stat, dos_real_host_calls().stat);
  }
  EXPECT_EQ(dos_host_calls_in_use().stat, dos_real_host_calls().stat);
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
