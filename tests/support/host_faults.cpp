/*
 * Counts the host calls and makes chosen ones fail. install puts its own write, malloc and free
 * over the real ones, to keep the disk room and the count of held blocks, and adds the hook that
 * looks up the plan for each kind of call. This state is global to the file, and install resets
 * it.
 */
#include "host_faults.h"

#include <cerrno>
#include <cstddef>

#include "platform/dos_host_calls.h"

namespace host_faults {

namespace {

struct plan {
  int count = 0;
  int fail_at = 0;  // 0: never
  int error = 0;
  bool every_later = false;
};

plan plans[dos_host_call_count];
long long disk_room = -1;  // -1: no limit
int held_blocks = 0;

// Counts the call; its errno when it is to fail, else 0.
int failing(dos_host_call c) {
  plan& p = plans[static_cast<int>(c)];
  ++p.count;
  if (p.fail_at == 0) return 0;
  // With fail_at 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless every_later is
  // set.
  if (p.count == p.fail_at || (p.every_later && p.count > p.fail_at)) return p.error;
  return 0;
}

const dos_host_calls& real() { return dos_real_host_calls(); }

// The disk, under the hook: it takes disk_room more bytes.
ssize_t limited_write(int fd, const void* buffer, std::size_t count) {
  if (disk_room >= 0) {
    if (disk_room == 0) {
      errno = ENOSPC;
      return -1;
    }
    // With 1000 bytes of room, a write of 1500 is passed on as 1000; once those are written, the
    // next write gets ENOSPC.
    if (static_cast<long long>(count) > disk_room) count = static_cast<std::size_t>(disk_room);
  }
  ssize_t done = real().write(fd, buffer, count);
  if (done > 0 && disk_room >= 0) disk_room -= done;
  return done;
}
void* counted_malloc(std::size_t size) {
  void* block = real().malloc(size);
  if (block) ++held_blocks;
  return block;
}
void counted_free(void* block) {
  if (block) --held_blocks;
  real().free(block);
}

}  // namespace

void install() {
  for (plan& p : plans) p = plan{};
  disk_room = -1;
  held_blocks = 0;
  dos_host_calls under = real();
  under.write = limited_write;
  under.malloc = counted_malloc;
  under.free = counted_free;
  dos_use_host_calls(dos_hooked_host_calls(under, failing));
}

void uninstall() { dos_restore_host_calls(); }

void fail_call(call c, int nth, int error, bool every_later) {
  plan& p = plans[static_cast<int>(c)];
  // The count runs on from install, so nth is added to it: after 5 calls, an nth of 1 gives 6.
  p.fail_at = p.count + nth;
  p.error = error;
  p.every_later = every_later;
}

void limit_disk(long long bytes) { disk_room = bytes; }

int calls(call c) { return plans[static_cast<int>(c)].count; }

int blocks_held() { return held_blocks; }

}  // namespace host_faults
