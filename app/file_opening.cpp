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

// Each step names the file that its messages concern.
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
    set_message_subject(working_copy_file_name);
    copy_file(view_of(worksheet_file_name), working_copy_file_name);
    if (file_error()) {
      print_text(msg::copy_failed);
      fatal_stop(last_error_message());
    }
    open_file(working_copy, working_copy_file_name);
    if (file_error()) {
      print_text(msg::copy_failed);
      fatal_stop(last_error_message());
    }
    return;
  }
  set_message_subject(view_of(worksheet_file_name));
  open_input(worksheet_file, view_of(worksheet_file_name));
  if (file_error()) fatal_stop(last_error_message());
  // A CSV file that cannot be created is reported by the conversion's first
  // use of it.
  create_file(output_file, view_of(output_file_name));
}
