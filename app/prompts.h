// The file-name prompts of the chosen mode.
#pragma once

// Mode 1 asks for the worksheet file and then the output file; mode 2 for
// the data file and then the worksheet file.
void ask_file_names();
