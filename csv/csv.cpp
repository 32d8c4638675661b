/*
 * Defines the one state the CSV parts share, and its reset.
 */
#include "csv/csv.h"

csv_state csv;

void start_csv_state() { csv = {}; }
