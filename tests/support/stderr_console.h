// A console device for death tests: the text that the program shows goes to
// stderr as UTF-8, where EXPECT_EXIT can match it. Of the control output only
// the line ends pass (as "\n"). There are no keys: the input counts as ended.
#pragma once

void use_stderr_console();
// The host terminal device again.
void stop_stderr_console();
