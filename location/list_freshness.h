// Before a record is marked OFFLINE or deleted, the directory list it was
// looked for in must be one that could not have missed its file. A list
// read back from the directory-list file may be stale: a directory made or
// moved into a walked tree since it was saved is not in it. It is taken as
// stale when one of its directories, or the root of a walked drive, changed
// at or after the moment the list was saved, or the parameter file did.
#pragma once
#include <string>

#include "location/directory_list.h"
#include "location/directory_picture.h"

// Why the reused list may lack a directory ("" when it cannot): the first
// directory or file found changed since state.saved_ns.
std::string directory_list_stale_reason(const DirectoryListState& state);

// The once-per-run look before a record is marked OFFLINE or deleted. The
// first time it is called, a list reused from the file that is stale is
// rebuilt (the console and the log say why), the directories it adds are
// loaded when the run pre-loads, and true is returned: the record's lookup
// is to be made again. Every later call, and a list built in this run,
// return false at once.
bool refresh_stale_directory_list(DirectoryListState& state, const LookupSettings& lookup);
