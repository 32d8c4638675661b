// The web page's module: calcconv-batch's conversions over the module's
// in-memory files. The page's worker writes the files a request needs into
// the file system, runs one calcconv-batch command line here (callMain with
// its arguments, the current folder the files' own) and reads back standard
// output, standard error, the exit code and the files made. A request ends
// the way the program ends (end_process): each request has an instance of
// its own, made from the one compiled module, so that nothing of one file's
// run, a failed one included, is left for the next.
//
// The command line is calcconv-batch's own (batch/main.cpp, built here
// under the name calcconv_batch_main): what the page shows and downloads is
// what calcconv-batch gives for the same files. The card's table and
// warnings come as values (calcconv_page_view), from the same run of
// to-csv.
#include <string>

#include "web/page_view.h"

int calcconv_batch_main(int argc, char** argv);

int main(int argc, char** argv) { return calcconv_batch_main(argc, argv); }

// The page's view of a worksheet (page_view.h) as JSON, for the worker
// (ccall): valid until the next call. One call per instance.
extern "C" const char* calcconv_page_view(const char* worksheet, const char* csv_file) {
  static std::string json;
  json = page_view_json(view_worksheet(worksheet, csv_file));
  return json.c_str();
}
