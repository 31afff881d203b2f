// Before a record is marked OFFLINE or deleted, the directory list it was
// looked for in must be one that could not have missed its file. A list
// read back from the directory-list file may be stale: a directory made or
// moved into a walked tree since it was saved is not in it, and a changed
// parameter file may name other places.
#pragma once
#include <string>

#include "location/directory_list.h"
#include "location/directory_picture.h"

// Why the reused list may lack a directory ("" when it cannot): the
// parameter file changed at or after the moment the list was saved; or a
// directory of a walked drive (one whose root the list holds) holds a
// subdirectory the walk would have listed but the list lacks. Only the
// drives' roots and the directories that changed since the save (their
// change time) are read for that; a tree only listed, not walked, cannot
// gain anything from a rebuild.
std::string directory_list_stale_reason(const DirectoryListState& state);

// The once-per-run look before a record is marked OFFLINE or deleted. The
// first time it is called, a list reused from the file that is stale is
// rebuilt (the console and the log say why), the directories it adds are
// loaded when the run pre-loads, and true is returned: the record's lookup
// is to be made again. Every later call, and a list built in this run,
// return false at once. A rebuild that fails gives false with
// state.failure set (its message shown): the run ends.
bool refresh_stale_directory_list(DirectoryListState& state, const LookupSettings& lookup);
