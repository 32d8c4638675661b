// Waiting for a terminal or pipe to take output, without letting one that
// stopped reading keep a termination request waiting.
#pragma once

// Waits until fd takes output again; a signal wakes the wait. False when the
// output is to be dropped: fd failed, or a termination request has come and
// fd took nothing within half a second. *stuck is then set, and a wait after
// a termination request gives up at once. The request itself stays noted for
// the next safe point.
bool wait_for_output_room(int fd, bool* stuck);
