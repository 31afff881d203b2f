// The console stream on the host: is it a terminal, and how it is buffered.
#pragma once

// True when standard error is a terminal (a console the sysop watches),
// false for a file, a pipe or /dev/null.
bool os_stderr_is_terminal();

// Makes standard error line-buffered: each line leaves in one write.
void os_stderr_line_buffered();
