#include "app/file_opening.h"

#include "app/menu.h"
#include "app/texts.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/files.h"
#include "services/program_files.h"

text working_copy_file_name = msg::working_copy_name;
bool open_inputs_to_read = false;

namespace {

void open_input(file_object& f, text name) {
  if (open_inputs_to_read)
    open_file_to_read(f, name);
  else
    open_file(f, name);
}

}  // namespace

// Each step names the file that its messages concern. Nothing is written
// before every check that can refuse the run has passed: mode 2 writes
// only the working copy here, and the new worksheet stays unnamed until
// the conversion is complete.
void open_files() {
  if (menu_selection == 2) {
    set_message_subject(view_of(data_file_name));
    open_input(data_file, view_of(data_file_name));
    if (file_error()) {
      // A host path is no Shift-JIS text; the message's subject names it.
      if (!host_file_names()) print_text(view_of(data_file_name));
      print_text(msg::no_data_file);
      fatal_stop(last_error_message());
    }
    set_message_subject(view_of(worksheet_file_name));
    open_file(worksheet_file, view_of(worksheet_file_name));
    if (file_error()) {
      print_text(msg::no_worksheet_file);
      fatal_stop(last_error_message());
    }
    // Another name of the same file (its case, a link) would have the
    // worksheet's own bytes read as its cells.
    if (same_file(data_file, worksheet_file)) fatal_stop(msg::same_file);
    // Another run using the same working copy would rewrite it under this one.
    set_message_subject(working_copy_file_name);
    if (!lock_folder_of(working_copy_file_name)) fatal_stop(last_error_message());
    set_message_subject(view_of(worksheet_file_name));
    create_replacement(new_worksheet, view_of(worksheet_file_name), &worksheet_file,
                       replacement::replaces_model);
    if (file_error()) {
      print_text(msg::no_new_worksheet);
      fatal_stop(last_error_message());
    }
    set_message_subject(working_copy_file_name);
    copy_file(view_of(worksheet_file_name), working_copy_file_name);
    if (file_error()) {
      print_text(msg::copy_failed);
      fatal_stop(last_error_message());
    }
    set_message_subject(view_of(worksheet_file_name));
    return;
  }
  set_message_subject(view_of(worksheet_file_name));
  open_input(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) fatal_stop(last_error_message());
  // The CSV file is made by the conversion, once the worksheet has passed
  // its check.
}

void create_output_file() {
  set_message_subject(view_of(output_file_name));
  // Never open to more than the worksheet it comes from.
  create_replacement(output_file, view_of(output_file_name), &worksheet_file,
                     replacement::kept_at_stop);
  if (file_error()) fatal_stop(last_error_message());
}
