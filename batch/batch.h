// calcconv-batch (library calc_batch, entry point main.cpp): the same
// conversions as the interactive program, from the command line, for
// scripts: Linux conventions, host paths, "-", exit codes, one message line
// on standard error.
//
//   options.h      the command line: options, the command, its file names
//   conversions.h  to-csv and to-sheet of one file, each from a fresh
//                  program-wide state (start_conversion_state), with the
//                  batch program's warnings on the way
//   files.h        many files in one call (-d DIR), each a run of its own
//   info.h         info: what each worksheet file holds
//   texts.h        its own messages
//
// to-xlsx lives in xlsx/; the file opening and the conversions themselves
// are the interactive program's (app/).
#pragma once
