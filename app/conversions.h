// The two conversions, run by the main flow once the mode's files are open.
// Both end the process.
#pragma once

[[noreturn]] void run_mode1_sequence();  // worksheet file to CSV file
[[noreturn]] void run_mode2_sequence();  // data file into the worksheet file
