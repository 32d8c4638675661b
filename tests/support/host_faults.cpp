#include "host_faults.h"

#include <cerrno>
#include <cstddef>

#include "platform/dos_host_calls.h"

namespace host_faults {

namespace {

constexpr int kinds = static_cast<int>(call::linkat) + 1;

struct plan {
  int count = 0;
  int fail_at = 0;  // 0: never
  int error = 0;
  bool every_later = false;
};

plan plans[kinds];
long long disk_room = -1;  // -1: no limit
int held_blocks = 0;

// Counts the call; true (errno set) when it is to fail.
bool failing(call c) {
  plan& p = plans[static_cast<int>(c)];
  ++p.count;
  if (p.fail_at == 0) return false;
  if (p.count == p.fail_at || (p.every_later && p.count > p.fail_at)) {
    errno = p.error;
    return true;
  }
  return false;
}

const dos_host_calls& real() { return dos_real_host_calls(); }

int fake_open(const char* path, int flags, mode_t mode) {
  return failing(call::open) ? -1 : real().open(path, flags, mode);
}
int fake_close(int fd) {
  if (failing(call::close)) {
    int error = errno;
    real().close(fd);  // the descriptor is gone all the same, as after a real failure
    errno = error;
    return -1;
  }
  return real().close(fd);
}
ssize_t fake_read(int fd, void* buffer, std::size_t count) {
  return failing(call::read) ? -1 : real().read(fd, buffer, count);
}
ssize_t fake_write(int fd, const void* buffer, std::size_t count) {
  if (failing(call::write)) return -1;
  if (disk_room >= 0) {
    if (disk_room == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (static_cast<long long>(count) > disk_room) count = static_cast<std::size_t>(disk_room);
  }
  ssize_t done = real().write(fd, buffer, count);
  if (done > 0 && disk_room >= 0) disk_room -= done;
  return done;
}
off_t fake_lseek(int fd, off_t offset, int whence) {
  return failing(call::lseek) ? -1 : real().lseek(fd, offset, whence);
}
int fake_ftruncate(int fd, off_t length) {
  return failing(call::ftruncate) ? -1 : real().ftruncate(fd, length);
}
int fake_fstat(int fd, struct stat* status) {
  return failing(call::fstat) ? -1 : real().fstat(fd, status);
}
int fake_stat(const char* path, struct stat* status) {
  return failing(call::stat) ? -1 : real().stat(path, status);
}
int fake_futimens(int fd, const struct timespec times[2]) {
  return failing(call::futimens) ? -1 : real().futimens(fd, times);
}
void* fake_malloc(std::size_t size) {
  return failing(call::malloc) ? nullptr : real().malloc(size);
}
void fake_free(void* block) {
  failing(call::free);
  real().free(block);
}
int fake_fsync(int fd) { return failing(call::fsync) ? -1 : real().fsync(fd); }
int fake_renameat(int from_folder, const char* from, int to_folder, const char* to) {
  return failing(call::renameat) ? -1 : real().renameat(from_folder, from, to_folder, to);
}
int fake_linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  return failing(call::linkat) ? -1 : real().linkat(from_folder, from, to_folder, to, flags);
}

}  // namespace

void install() {
  for (plan& p : plans) p = plan{};
  disk_room = -1;
  held_blocks = 0;
  dos_host_calls calls = real();
  calls.open = fake_open;
  calls.close = fake_close;
  calls.read = fake_read;
  calls.write = fake_write;
  calls.lseek = fake_lseek;
  calls.ftruncate = fake_ftruncate;
  calls.fstat = fake_fstat;
  calls.stat = fake_stat;
  calls.futimens = fake_futimens;
  calls.malloc = fake_malloc;
  calls.free = fake_free;
  calls.fsync = fake_fsync;
  calls.renameat = fake_renameat;
  calls.linkat = fake_linkat;
  dos_use_host_calls(calls);
}

void uninstall() { dos_restore_host_calls(); }

void fail_call(call c, int nth, int error, bool every_later) {
  plan& p = plans[static_cast<int>(c)];
  p.fail_at = p.count + nth;
  p.error = error;
  p.every_later = every_later;
}

void limit_disk(long long bytes) { disk_room = bytes; }

int calls(call c) { return plans[static_cast<int>(c)].count; }

int blocks_held() { return held_blocks; }

}  // namespace host_faults
