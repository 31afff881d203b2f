// The lost-file list: files in the loaded directories that no record matched.
#pragma once
#include "support/vm_store.h"

// Writes every unmatched entry of every loaded directory, in list order, to
// the lost-file list beside the program (appended with lost_append, else
// made anew). Reports and skips the search when the list cannot be opened.
void list_lost_files();

// Index visit for one entry of the directory being walked: writes its full
// path when it is unmatched. Always 1.
int write_lost_file(void* entry, VmId number);
