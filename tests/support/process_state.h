// What the kernel says about another process, for tests that wait until it
// has reached a state (asleep in a write to a full terminal, blocked in a
// read of a pipe) instead of waiting a fixed time and hoping. On a busy
// machine, or under the sanitizers, reaching a state can take many times
// longer than on an idle one; these waits take as long as it takes, up to a
// generous cap.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct process_sample {
  bool alive = false;               // the process exists and is no zombie
  char state = '?';                 // R running, S sleeping, D disk wait, T stopped...
  long long cpu_ticks = 0;          // user and system time, in clock ticks
  long syscall = -2;                // the call it is blocked in; -1 running, -2 unknown
  unsigned long arguments[3] = {};  // its first three (the descriptor of a read...)
  std::string wait_channel;         // where in the kernel it sleeps ("pipe_read"...)
};

process_sample sample_process(int pid);
// The sample, readable in a failure message.
std::string describe(const process_sample& sample);

// Waits until the process sleeps and stays asleep without using processor
// time for a few samples in a row (so that it waits for something, rather
// than passing through a sleep on its way). False when it ends first or the
// time is up.
bool wait_until_asleep(int pid, std::chrono::milliseconds cap = std::chrono::seconds(60));

// Waits until the process is blocked in the system call `number` on the
// descriptor `fd`, asleep (e.g. SYS_read on 0: waiting for its standard
// input). False when it ends first or the time is up.
bool wait_until_blocked_in(int pid, long number, int fd,
                           std::chrono::milliseconds cap = std::chrono::seconds(60));
// Waits until the process is asleep in a poll without a time limit (waiting
// for a descriptor: a key, room in a full terminal or pipe).
bool wait_until_polling_without_limit(int pid,
                                      std::chrono::milliseconds cap = std::chrono::seconds(60));

// The files the process has open, as the kernel names them (an unnamed or
// removed file as "FOLDER/#INODE (deleted)" or "NAME (deleted)").
std::vector<std::string> open_file_paths(int pid);
// Whether the process has a file open in `folder` under none of the names
// given (a new file it is writing, named or not yet).
bool has_new_file_open_in(int pid, const std::string& folder,
                          const std::vector<std::string>& known_names);

// Whether the process has the file at `path` open (a name as given to open,
// absolute).
bool has_open(int pid, const std::string& path);
// Waits until has_open holds.
bool wait_until_open(int pid, const std::string& path,
                     std::chrono::milliseconds cap = std::chrono::seconds(60));

// Waits until the child `pid` has ended and reaps it; its wait status, or -1
// when it is still running when the time is up (it is left running). Woken
// by the kernel at the child's end (a pidfd), not by a clock.
int wait_for_child(int pid, std::chrono::milliseconds cap);

// The bytes the process has read and written so far, through any file (the
// kernel's count: it only grows); -1 when there is no such process.
long long io_bytes_of(int pid);
// Waits until the process has read and written `bytes` in all: a moment of
// its run given by how far it got, whatever the machine's speed. False when
// it ends first or the time is up.
bool wait_until_io_bytes(int pid, long long bytes,
                         std::chrono::milliseconds cap = std::chrono::seconds(60));
// The bytes the process reads and writes until its end: its last count
// (exact for a child of the caller's, which stays to be reaped; for another
// process, the last one seen before it was gone).
long long io_bytes_until_end(int pid, std::chrono::milliseconds cap = std::chrono::seconds(60));

// The bytes typed into the terminal `tty` that nobody has read yet; -1 when
// it cannot be asked.
int terminal_input_waiting(const std::string& tty);

// Waits until the file at `path` holds something (a shell writes its exit
// status there when its command ends): woken by the kernel when anything in
// its folder is written, not by a clock. False when the time is up first.
bool wait_until_written(const std::string& path,
                        std::chrono::milliseconds cap = std::chrono::seconds(60));
// Waits until `holds` holds, looked at again each time something in
// `folder` is made, written or renamed into it. False when the time is up.
bool wait_until_in_folder(const std::string& folder, const std::function<bool()>& holds,
                          std::chrono::milliseconds cap = std::chrono::seconds(60));
