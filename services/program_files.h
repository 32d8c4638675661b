// The program's file objects and file names, shared by the conversions.
#pragma once

#include "services/files.h"
#include "services/text.h"

extern file_object worksheet_file;  // modes 1 and 2: read, never written
extern file_object output_file;     // mode 1: the CSV file written
extern file_object data_file;       // mode 2: the CSV file read
// Mode 2: the new worksheet, made beside the worksheet file and renamed over
// it once complete.
extern file_object new_worksheet;

extern file_name_variable worksheet_file_name;
extern file_name_variable output_file_name;
extern file_name_variable data_file_name;

// All of them unopened and empty, as at the start (part of
// start_file_services).
void start_program_files();
