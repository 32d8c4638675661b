// calcconv-batch: calcconv's two conversions from the command line, for
// scripts. No terminal takes part: the program's messages go to standard
// error, one line each, and with --verbose the values to standard output as
// calcconv shows them.
#include <cstdio>
#include <cstring>

#include "app/batch_options.h"
#include "app/batch_texts.h"
#include "app/conversions.h"
#include "app/file_opening.h"
#include "app/menu.h"
#include "csv/csv_format.h"
#include "platform/console_device.h"
#include "platform/host_locale.h"
#include "platform/standard_handles.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"

namespace {

constexpr const char* program_name = "calcconv-batch";

const char* version_text() {
#ifdef CALCCONV_VERSION
  return "calcconv-batch (calcconv) " CALCCONV_VERSION "\n";
#else
  return "calcconv-batch (calcconv)\n";
#endif
}

text host_text(const char* host_name) {
  return {reinterpret_cast<const unsigned char*>(host_name),
          static_cast<int>(std::strlen(host_name))};
}

// A host path as the file services take it. One too long for the host ends
// the program.
void take_name(const char* host_name, file_name_variable& name) {
  const text path = host_text(host_name);
  if (std::strlen(host_name) > static_cast<std::size_t>(file_name_capacity)) {
    set_message_subject(path);
    fatal_stop(msg::path_not_found);
  }
  assign_text(name, path);
}

void report_wrong_call(const batch_call& call) {
  std::fprintf(stderr, "%s: ", program_name);
  // The problem quotes the arguments as they came.
  write_host_text(call.problem);
  std::fprintf(stderr, "\n%sTry '%s --help' for more information.\n", batch_usage_text(),
               program_name);
}

}  // namespace

int main(int argc, char** argv) {
  open_closed_standard_handles();
  const batch_call call = parse_batch_call(argc, argv);
  switch (call.command) {
    case batch_command::help:
      std::fputs(batch_help_text(), stdout);
      return 0;
    case batch_command::version:
      std::fputs(version_text(), stdout);
      return 0;
    case batch_command::wrong:
      report_wrong_call(call);
      return 2;
    case batch_command::to_csv:
    case batch_command::to_sheet:
      break;
  }

  set_message_program_name(program_name);
  use_console_device(&message_console_device());
  if (call.verbose)
    use_echo_device(&echo_console_device());
  else
    set_progress_echo(false);
  csv_utf8 = call.utf8;
  csv_rfc4180 = call.rfc4180;

  console_start();
  start_file_services();
  // Names as the shell hands them over; the files only read may be
  // read-only.
  use_host_file_names(true);
  open_inputs_to_read = true;
  if (call.command == batch_command::to_sheet) {
    menu_selection = 2;
    take_name(call.first, data_file_name);
    take_name(call.second, worksheet_file_name);
    if (call.backup) {
      static file_name_variable backup_name;
      take_name(call.backup, backup_name);
      working_copy_file_name = view_of(backup_name);
    }
  } else {
    menu_selection = 1;
    take_name(call.first, worksheet_file_name);
    take_name(call.second, output_file_name);
  }
  open_files();
  // The reason a CSV file cannot be made, rather than the failure of its
  // first use.
  if (menu_selection == 1 && file_error()) {
    set_message_subject(view_of(output_file_name));
    fatal_stop(last_error_message());
  }
  if (menu_selection == 2) run_mode2_sequence();
  run_mode1_sequence();
}
