// Opening the files of the chosen mode, and the working copy of mode 2.
#pragma once

// Returns with the mode's files open; a file that cannot be opened ends the
// program with a message (exit code 1).
void open_files();
