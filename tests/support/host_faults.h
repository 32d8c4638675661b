// Failing host calls under the DOS layer, for the failures a test cannot
// bring about for real (an I/O error, a full disk, no memory).
//
//   host_faults::install();                            // real calls, counted
//   host_faults::fail_call(host_faults::call::write, 1, EIO);  // the next write fails
//   host_faults::limit_disk(1000);                     // 1000 more bytes fit
//   ...
//   host_faults::uninstall();
#pragma once

#include "platform/dos_host_calls.h"

namespace host_faults {

// Every call of the DOS layer's host-call table, by its name there.
using call = dos_host_call;

// Puts the counting table in place: every call still real, counts at 0, no
// faults planned.
void install();
// The real table again.
void uninstall();

// The nth call of that kind from now on (1: the next one) fails with errno
// `error`; with every_later, so does every call after it.
void fail_call(call c, int nth, int error, bool every_later = false);
// The disk takes `bytes` more bytes: a write beyond them is cut short, and a
// write with no room left fails with ENOSPC.
void limit_disk(long long bytes);

// The calls of that kind since install (failed ones included).
int calls(call c);
// Blocks allocated and not yet freed since install.
int blocks_held();

}  // namespace host_faults
