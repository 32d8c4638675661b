/*
 * Holds the conversions' shared file objects in static storage, as each carries a 65536-byte
 * buffer.
 */
#include "services/program_files.h"

file_object worksheet_file;
file_object output_file;
file_object data_file;
file_object new_worksheet;

file_name_variable worksheet_file_name;
file_name_variable output_file_name;
file_name_variable data_file_name;

// Resets without closing: handles and pending output are forgotten, so close open files first.
void start_program_files() {
  start_file_object(worksheet_file);
  start_file_object(output_file);
  start_file_object(data_file);
  start_file_object(new_worksheet);
  clear_text(worksheet_file_name);
  clear_text(output_file_name);
  clear_text(data_file_name);
}
