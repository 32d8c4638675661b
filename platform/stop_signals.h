// Termination requests from outside (SIGTERM, SIGHUP, SIGQUIT) and job
// control (SIGTSTP, SIGCONT).
//
// A handler only notes the request. The layer acts on it at safe points: in a
// wait for a key, when console output is flushed, and around DOS file calls.
// There it calls the stop action that the program installed, once.
#pragma once

// Installs the signal handlers; stop_action runs at the next safe point after
// a termination request. It does not return (it ends the process).
void stop_signals_start(void (*stop_action)());
void stop_signals_end();

// While deferred (calls nest), a termination request waits; the first safe
// point after the outermost stop_signals_resume acts on it.
void stop_signals_defer();
void stop_signals_resume();

// A safe point: acts on a pending termination request (unless deferred).
void stop_signals_check();
// 1 when a termination request has arrived (acted on or not).
int stop_signals_requested();
