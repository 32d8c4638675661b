#include "services/program_files.h"

file_object worksheet_file;
file_object output_file;
file_object data_file;
file_object new_worksheet;

file_name_variable worksheet_file_name;
file_name_variable output_file_name;
file_name_variable data_file_name;
