// Termination requests from outside (SIGTERM, SIGHUP, SIGQUIT, SIGINT) and
// job control (SIGTSTP, SIGCONT).
//
// A handler only notes the request. The layer acts on it at safe points: in a
// wait for a key, when console output is flushed, and around DOS file calls.
// There it calls the stop action that the program installed, once.
//
// The handlers are installed without SA_RESTART, so that a blocking call
// returns early with EINTR. SIGPIPE and SIGXFSZ are ignored while the
// handlers are in place: a write to a closed pipe or beyond the file-size
// limit fails like any other write.
#pragma once

// Installs the signal handlers; stop_action runs at the next safe point after
// a termination request. It does not return (it ends the process).
void stop_signals_start(void (*stop_action)());
void stop_signals_end();

// Holds a termination request back around a step that must not be cut
// short (putting a finished file in place with one rename). Calls nest; the
// outermost stop_signals_resume is itself a safe point, where a request that
// waited is acted on.
void stop_signals_defer();
void stop_signals_resume();
// Nothing deferred any more, without acting on a waiting request (the end
// of a run that stopped while deferring; the next safe point acts).
void stop_signals_clear_deferral();

// A safe point: acts on a pending termination request (unless deferred) and
// on a pending stop or continue of the job.
void stop_signals_check();
// 1 when a termination request has arrived (acted on or not).
int stop_signals_requested();

// A descriptor that becomes readable when any of the signals arrives, so that
// a wait (poll) wakes and reaches its safe point; -1 before the start.
int stop_signals_wake_fd();
// Empties the wake descriptor without acting on anything (a wait that cannot
// reach a safe point, such as a write to the terminal, and must not wake
// again for the same signal). The requests stay noted for the next safe
// point. The descriptor is read only after a handler has run.
void stop_signals_clear_wake();

// The console device's hand-over of the terminal around a job-control stop:
// leave() runs before the process stops, enter() after it was continued
// (also after a stop that the process could not catch). Either may be null.
void stop_signals_set_terminal(void (*leave)(), void (*enter)());
