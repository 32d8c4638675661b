// calcconv: moves cell values between worksheet files and CSV text.
#include "app/app.h"
#include "app/command_line.h"
#include "app/menu.h"
#include "app/prompts.h"
#include "conversion/conversion.h"
#include "platform/standard_handles.h"
#include "services/console.h"
#include "services/files.h"

int main(int argc, char** argv) {
  open_closed_standard_handles();
  int exit_code = 0;
  // An answered or wrong call returns here, before console_start and start_file_services have run.
  if (!take_command_line(argc, argv, &exit_code)) return exit_code;
  console_start();
  start_file_services();
  run_main_menu();
  ask_file_names();
  // The menu returns only with 1 or 2, so anything but 2 means worksheet to CSV.
  run_conversion(app.menu_selection == 2 ? conversion_mode::csv_to_worksheet
                                         : conversion_mode::worksheet_to_csv);
}
