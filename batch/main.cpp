// calcconv-batch: calcconv's two conversions from the command line, for
// scripts. No terminal takes part: the program's messages go to standard
// error, one line each, and with --verbose the values to standard output as
// calcconv shows them.
#include <cstdio>

#include "batch/conversions.h"
#include "batch/files.h"
#include "batch/info.h"
#include "batch/options.h"
#include "batch/texts.h"
#include "platform/standard_handles.h"
#include "platform/stream_console.h"
#include "services/console.h"
#include "services/files.h"
#include "services/process.h"
#include "xlsx/book.h"
#include "xlsx/command.h"
#include "xlsx/xlsx.h"

namespace {

const char* version_text() {
#ifdef CALCCONV_VERSION
  // The literals around the macro are joined at compile time, so CALCCONV_VERSION must itself be a
  // string literal.
  return "calcconv-batch (calcconv) " CALCCONV_VERSION "\n";
#else
  return "calcconv-batch (calcconv)\n";
#endif
}

void report_wrong_call(const batch_call& call) {
  std::fprintf(stderr, "%s: ", batch_program_name);
  // The problem quotes the arguments as they came.
  write_host_text(call.problem);
  const std::string usage = for_locale(batch_usage_text());
  const std::string try_help = for_locale(
      fill(tr("Try '%s --help' for more information."), {}, {batch_program_name}).c_str());
  std::fprintf(stderr, "\n%s%s\n", usage.c_str(), try_help.c_str());
}

// to-xlsx of one worksheet into one workbook, for -d.
[[noreturn]] void convert_to_xlsx(const char* worksheet, const char* xlsx) {
  // The address of the parameter serves as an array of one worksheet, the form in which --book
  // passes many.
  run_xlsx_command(&worksheet, 1, xlsx, false, take_worksheet_name);
}

}  // namespace

int main(int argc, char** argv) {
  // Must stay ahead of anything that opens a file: on POSIX a new file takes the lowest free
  // descriptor, so with standard error closed it could become number 2 and receive the messages.
  open_closed_standard_handles();
  const batch_call call = parse_batch_call(argc, argv);
  // Help, version and a wrong call return from here, before the program is started; only the four
  // real commands go on.
  switch (call.command) {
    case batch_command::help:
      std::fputs(for_locale(batch_help_text()).c_str(), stdout);
      return 0;
    case batch_command::version:
      std::fputs(version_text(), stdout);
      return 0;
    case batch_command::wrong:
      report_wrong_call(call);
      return 2;
    case batch_command::to_csv:
    case batch_command::to_sheet:
    case batch_command::to_xlsx:
    case batch_command::info:
      break;
  }

  start_batch_program(call);
  xlsx.cell_warnings = !call.quiet;
  refuse_closed_standard_streams(call);
  xlsx.dates = !call.dates_as_text;

  if (call.command == batch_command::info) {
    set_exit_code(show_worksheet_info(call.files, call.json  ? info_form::json
                                                  : call.tsv ? info_form::tsv
                                                             : info_form::block));
    end_process();
  }
  // options_fit accepts -d for to-csv and to-xlsx alone, so in this branch a command that is not
  // to-xlsx is to-csv. The local xlsx hides the global settings object, which is why those
  // settings are made above.
  if (call.folder) {
    const bool xlsx = call.command == batch_command::to_xlsx;
    set_exit_code(convert_files(
        {xlsx ? convert_to_xlsx : convert_to_csv, call.folder, xlsx ? "XLSX" : "CSV", !xlsx},
        call.files));
    end_process();
  }
  if (call.command == batch_command::to_xlsx) {
    // Does not come back, as convert_to_xlsx, which ends in the same call, is declared; otherwise
    // control would fall into the CSV conversion below.
    run_xlsx_command(call.worksheets.data(), static_cast<int>(call.worksheets.size()), call.book,
                     call.in_book, take_worksheet_name);
  }
  // This call has to end the process itself: if it returned, convert_to_csv would run on the same
  // two names.
  if (call.command == batch_command::to_sheet) convert_to_sheet(call.files[0], call.files[1]);
  convert_to_csv(call.files[0], call.files[1]);
}
