// Many files in one call of calcconv-batch, all in one process: each input
// converted on its own, into FOLDER/STEM.EXTENSION.
#pragma once

#include <string>
#include <vector>

struct batch_files {
  // One conversion from the input's name to the output's, ending its run
  // (the conversions of batch_conversions.h).
  void (*convert)(const char* input, const char* output);
  // Made when it is missing, with the folders above it, once the first
  // output is begun (each synced into its parent); removed again when no
  // output was put in place. What is in the way of it is told at once.
  const char* folder;
  const char* extension;  // of the outputs, in upper case, without the dot: "CSV"
  // The outputs are put in place in groups (the file services'
  // group_replacements): they are synced many at a time.
  bool grouped = false;
};

// Converts each input in turn, from a clean program state; one that fails
// does not stop the rest. An input whose output has the name of one before
// it, or a name that differs from it only in the case of its letters, is
// not converted and counts as failed. Each failure is the conversion's own message
// line, which names the file; a summary line follows when more than one
// file was given ("12 files converted, 1 failed"). While the work takes
// more than half a second, a progress line on a terminal tells how far it
// is. A termination request ends the loop after the file it came in.
// Grouped outputs are put in place whenever a group is full and at the end,
// before the summary; one that cannot be put in place is a failure line
// naming it, and counts as a failed file. A termination request puts the
// outputs finished so far in place and drops the one in progress.
// Returns the exit code of the whole: 0 when every file was converted, 1
// otherwise.
int convert_files(const batch_files& job, const std::vector<const char*>& inputs);

// FOLDER "/" STEM "." EXTENSION: STEM is the input's name without its
// folders and its last extension; the extension is in lower case when the
// input's is (or, without one, when its stem is), otherwise upper case.
std::string output_name_for(const char* input, const char* folder, const char* extension);
