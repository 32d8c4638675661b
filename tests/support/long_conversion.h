// A mode 2 conversion that takes a while: a data file of about
// 20 MB whose 999 values are spread over the whole file (each row: a value,
// then a long run of commas), and a worksheet of other cells. The data file
// is read for most of the run, and the new worksheet is made, written and
// put in place at its end, so that stops come before, during and after.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

class long_conversion {
 public:
  long_conversion();
  // Links the data file as DATA.CSV into the folder and writes the old
  // worksheet as SHEET.DAT.
  void prepare(const std::string& folder) const;
  const std::string& old_sheet() const { return old_; }
  const std::string& new_sheet() const { return new_; }

 private:
  temp_dir shared_;
  std::string old_;
  std::string new_;
};

// A kill sweep over a run that reads and writes `run_bytes` in all, in four
// parts: `count` points at random within part `quarter` (0 to 3), each the
// bytes the run has read and written when it is killed, so that the four
// parts together cover the whole run evenly, however fast the machine.
std::vector<long long> kill_points(long long run_bytes, int quarter, int count);
extern const char* const quarter_names[4];

// The checks after a kill of the conversion in the folder: the worksheet the
// old one or the complete new one, working.bak the old worksheet or not made
// yet, and no file in the folder but DATA.CSV, SHEET.DAT and working.bak.
void expect_whole_files_after_kill(const long_conversion& conversion, const std::string& folder);
