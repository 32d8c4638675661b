// Room for a library that keeps its own temporary files and descriptors
// (the workbook writer): a private folder for its files, and a count of the
// descriptors the process may still open.
#pragma once

// A folder of the process's own (mode 0700, under $TMPDIR or /tmp), made at
// the first call; the same one afterwards. It is removed with whatever it
// holds when the process ends by dos_exit, as every way out of the programs
// does (a termination request included); a folder whose making failed is
// nullptr.
const char* scratch_folder();
// Removes the folder now, with its files (also at the end of the process).
void remove_scratch_folder();

// How many more descriptors the process can open under its limit, counted
// up to `wanted` (the count stops there).
int free_descriptors(int wanted);
