// The program's file objects and file names: unopened and empty at the
// start of each run, whatever the run before left in them.
#include "services/program_files.h"

#include <gtest/gtest.h>

#include <string>

#include "services/files.h"
#include "support/scratch_dir.h"
#include "support/texts.h"

namespace {

TEST(ProgramFiles, StartUnopenedAndUnnamed) {
  scratch_dir dir;
  start_file_services();
  make_file("SHEET.DAT", "sheet");
  assign_text(worksheet_file_name, as_text("SHEET.DAT"));
  assign_text(output_file_name, as_text("OUT.CSV"));
  assign_text(data_file_name, as_text("DATA.CSV"));
  // A run that ended with its files closed, one of them at its end.
  open_file(worksheet_file, view_of(worksheet_file_name));
  while (read_byte(worksheet_file) >= 0 && !end_of_file()) {
  }
  create_file(output_file, view_of(output_file_name));
  write_text(output_file, as_text("csv"));
  close_file(output_file);
  close_file(worksheet_file);
  ASSERT_FALSE(file_error());

  for (bool through_the_services : {false, true}) {
    SCOPED_TRACE(through_the_services ? "start_file_services" : "start_program_files");
    assign_text(worksheet_file_name, as_text("SHEET.DAT"));
    if (through_the_services)
      start_file_services();
    else
      start_program_files();
    EXPECT_EQ(view_of(worksheet_file_name).length, 0);
    EXPECT_EQ(view_of(output_file_name).length, 0);
    EXPECT_EQ(view_of(data_file_name).length, 0);
    for (const file_object* f : {&worksheet_file, &output_file, &data_file, &new_worksheet}) {
      EXPECT_FALSE(file_is_open(*f));
      EXPECT_EQ(f->state, 0);
      EXPECT_EQ(f->handle, 0);
      EXPECT_EQ(f->name_length, 0);
      EXPECT_EQ(f->bytes_left, 0);
    }
  }

  // Each object opens again as a fresh one: from the start of its file.
  open_file(worksheet_file, as_text("SHEET.DAT"));
  EXPECT_EQ(read_byte(worksheet_file), 's');
  close_file(worksheet_file);
  EXPECT_EQ(read_bytes_of("OUT.CSV"), "csv");
}

}  // namespace
