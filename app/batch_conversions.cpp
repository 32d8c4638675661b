/*
 * Runs either conversion for a caller that passes host paths. Each convert function puts its mode
 * in menu_selection and the paths in the shared name variables, from which open_files takes them;
 * the mode's sequence then ends the process, so neither function returns. start_conversion_state
 * clears those names along with the file objects and counters, so it has to run before the names
 * are taken, not after.
 */
#include "app/batch_conversions.h"

#include <cstring>

#include "app/conversions.h"
#include "app/file_opening.h"
#include "app/menu.h"
#include "app/texts.h"
#include "csv/csv_reader.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/process.h"
#include "services/program_files.h"
#include "worksheet/header_scan.h"
#include "worksheet/record_reader.h"

const char* batch_working_copy = nullptr;

namespace {

text host_text(const char* host_name) {
  return {reinterpret_cast<const unsigned char*>(host_name),
          static_cast<int>(std::strlen(host_name))};
}

// A host path as the file services take it. One too long for the host ends
// the conversion.
void take_name(const char* host_name, file_name_variable& name) {
  const text path = host_text(host_name);
  if (path.length > file_name_capacity) {
    set_message_subject(path);
    fatal_stop(msg::path_not_found);
  }
  assign_text(name, path);
}

}  // namespace

void start_conversion_state() {
  start_file_services();
  worksheet_file = file_object{};
  output_file = file_object{};
  data_file = file_object{};
  new_worksheet = file_object{};
  clear_text(worksheet_file_name);
  clear_text(output_file_name);
  clear_text(data_file_name);
  scan_position = 0;
  length_field_position = 0;
  data_block_length = 0;
  block_offset = 0;
  row_counter = 0;
  column_counter = 0;
  cell_column = 0;
  cell_row = 0;
  type_letter = 0;
  clear_text(cell_value);
  data_bytes_read = 0;
  set_message_subject({});
}

void convert_to_csv(const char* worksheet, const char* csv) {
  menu_selection = 1;
  take_name(worksheet, worksheet_file_name);
  take_name(csv, output_file_name);
  open_files();
  run_mode1_sequence();
}

void convert_to_sheet(const char* csv, const char* worksheet) {
  menu_selection = 2;
  take_name(csv, data_file_name);
  take_name(worksheet, worksheet_file_name);
  // working_copy_file_name refers to these bytes after the block is left, so they need static
  // storage.
  static file_name_variable backup_name;
  if (batch_working_copy) {
    take_name(batch_working_copy, backup_name);
    working_copy_file_name = view_of(backup_name);
  } else {
    // start_conversion_state does not assign this name, so the default is set here rather than
    // assumed.
    working_copy_file_name = msg::working_copy_name;
  }
  open_files();
  run_mode2_sequence();
}

void take_worksheet_name(const char* host_name) { take_name(host_name, worksheet_file_name); }
