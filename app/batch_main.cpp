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
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/program_files.h"

namespace {

constexpr const char* program_name = "calcconv-batch";
// Host names longer than this are no DOS names in any case.
constexpr int host_name_limit = 1024;

const char* version_text() {
#ifdef CALCCONV_VERSION
  return "calcconv-batch (calcconv) " CALCCONV_VERSION "\n";
#else
  return "calcconv-batch (calcconv)\n";
#endif
}

// A stop about a name as the host gave it.
[[noreturn]] void refuse_host_name(const char* host_name, text message) {
  set_console_subject(reinterpret_cast<const unsigned char*>(host_name),
                      static_cast<int>(std::strlen(host_name)), true);
  fatal_stop(message);
}

// The Shift-JIS form of a host name into bytes (capacity text_capacity, as
// the file-name variables of the interactive program); the length. A name
// without one ends the program.
int dos_name(const char* host_name, unsigned char* bytes) {
  static unsigned char converted[host_name_limit];
  if (std::strlen(host_name) > static_cast<std::size_t>(host_name_limit))
    refuse_host_name(host_name, msg::bad_name);
  int length = dos_name_from_host(host_name, converted, host_name_limit);
  if (length < 0) refuse_host_name(host_name, msg::name_not_shift_jis);
  // Longer than the interactive program's file-name field: it fails the
  // name check in any case.
  if (length > text_capacity) refuse_host_name(host_name, msg::bad_name);
  std::memcpy(bytes, converted, static_cast<std::size_t>(length));
  return length;
}

void take_name(const char* host_name, text_variable& name) {
  unsigned char bytes[text_capacity];
  int length = dos_name(host_name, bytes);
  assign_text(name, {bytes, length});
}

}  // namespace

int main(int argc, char** argv) {
  const batch_call call = parse_batch_call(argc, argv);
  switch (call.command) {
    case batch_command::help:
      std::fputs(batch_help_text(), stdout);
      return 0;
    case batch_command::version:
      std::fputs(version_text(), stdout);
      return 0;
    case batch_command::wrong:
      std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", program_name,
                   call.problem, batch_usage_text(), program_name);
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
  static unsigned char backup_name[text_capacity];
  if (call.command == batch_command::to_sheet) {
    menu_selection = 2;
    take_name(call.first, data_file_name);
    take_name(call.second, worksheet_file_name);
    if (call.backup) working_copy_file_name = {backup_name, dos_name(call.backup, backup_name)};
  } else {
    menu_selection = 1;
    take_name(call.first, worksheet_file_name);
    take_name(call.second, output_file_name);
  }
  open_files();
  if (menu_selection == 2) run_mode2_sequence();
  run_mode1_sequence();
}
