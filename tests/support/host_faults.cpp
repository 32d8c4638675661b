/*
 * Counts the calls the DOS layer makes to the host and fails the planned ones. One hook object
 * does the work, and the plans, the disk room and the block count it uses are shared by the whole
 * namespace. So install() comes before a plan or a limit, as it sets all three back.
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

// Every call counted, the planned ones failed; the disk takes disk_room
// more bytes; the blocks held counted.
struct fault_hook : dos_host_hook {
  // Counts the call; its errno when it is to fail, else 0.
  int before(dos_host_call c) override {
    plan& p = plans[static_cast<int>(c)];
    ++p.count;
    if (p.fail_at == 0) return 0;
    if (p.count == p.fail_at || (p.every_later && p.count > p.fail_at)) return p.error;
    return 0;
  }
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    if (disk_room == 0) return refuse<ssize_t>(dos_host_call::write, ENOSPC);
    // With room for 10 bytes, a write of 25 is cut to 10; once those are written the room is 0 and
    // the next write gets ENOSPC.
    if (disk_room > 0 && static_cast<long long>(count) > disk_room)
      count = static_cast<std::size_t>(disk_room);
    const ssize_t done = dos_host_hook::write(fd, buffer, count);
    if (done > 0 && disk_room >= 0) disk_room -= done;
    return done;
  }
  void* malloc(std::size_t size) override {
    void* block = dos_host_hook::malloc(size);
    if (block) ++held_blocks;
    return block;
  }
  void free(void* block) override {
    if (block) --held_blocks;
    dos_host_hook::free(block);
  }
};

fault_hook hook;

}  // namespace

void install() {
  for (plan& p : plans) p = plan{};
  disk_room = -1;
  held_blocks = 0;
  dos_use_host_hook(hook);
}

void uninstall() { dos_restore_host_calls(); }

void fail_call(call c, int nth, int error, bool every_later) {
  plan& p = plans[static_cast<int>(c)];
  // Counted on from the calls already made: after 3 writes, nth 1 plans the 4th, which before()
  // reaches because it counts first.
  p.fail_at = p.count + nth;
  p.error = error;
  p.every_later = every_later;
}

void limit_disk(long long bytes) { disk_room = bytes; }

int calls(call c) { return plans[static_cast<int>(c)].count; }

int blocks_held() { return held_blocks; }

}  // namespace host_faults
