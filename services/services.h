// Console and file services (library calc_services): the layer through
// which every other part reaches the screen, the keyboard and the disk,
// with the program's texts for file failures.
//
//   text.h           counted Shift-JIS texts and text variables
//   sjis_literal.h   screen texts written as UTF-8, Shift-JIS when compiled
//   console.h        the screen and the keys: texts, cursor, colours, key
//                    codes, the conversions' progress echo, messages
//   message.h        a message as a value: what, which file, the step that
//                    failed, the cell; each console shows it in its form
//   files.h          buffered file objects over the DOS file functions, the
//                    last error message, fatal_stop; start_file_services
//                    sets them (and program_files.h) to their start
//   program_files.h  the program's four file objects and three file names
//   file_names.h     the file name check, a named file's size, file copy
//   messages.h       the file services' texts
//   process.h        the end of the process, through which every way out
//                    passes
//   services_state.h their state: one value, a conversion's part and the
//                    whole run's
#pragma once
