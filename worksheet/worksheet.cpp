/*
 * Holds the program-wide worksheet state and resets it by assigning defaults.
 */
#include "worksheet/worksheet.h"

worksheet_state worksheet;

void start_worksheet_state() { worksheet = {}; }
