#include "services/program_files.h"

file_object worksheet_file;
file_object output_file;
file_object data_file;
file_object working_copy;

text_variable worksheet_file_name;
text_variable output_file_name;
text_variable data_file_name;
