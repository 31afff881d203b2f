// Host file names as DOS sees them. A host name is a DOS name byte for byte
// (the letters a-z upper-cased), as DOS itself and emulators that keep CP437
// bytes write names; or it is UTF-8, as emulators that translate names
// write them, and its DOS name is its CP437 spelling. V_HOSTNAMES chooses
// which of the two readings count: cp437, utf8 or both (the default).
#pragma once
#include <string>

enum class HostNameForm { cp437, utf8, both };

// Reads a value of V_HOSTNAMES (cp437, utf8 or both, in any case; empty
// means both); false when it is none of them.
bool os_parse_host_name_form(const std::string& value, HostNameForm& form);

// The form V_HOSTNAMES sets, read on first use (both when it is unset,
// empty or not a form: the switch check refuses such a value first).
HostNameForm os_host_name_form();

// Reads V_HOSTNAMES again (tests).
void os_reload_host_name_form();

// The DOS names of a host directory entry.
struct DosNames {
  char name[13];  // the name DOS shows (CP437, 8.3, upper case); "" when none
  char alt[13];   // a second name of the same entry, or "": its bytes as they are when they
                  // also make an 8.3 name but differ from its UTF-8 reading (form both)
  bool hidden;    // a host name beginning with a dot: the DOS name is what follows, hidden
};

// Fills names for the host name; false when it can be no DOS name under the
// current form (longer than 8.3, characters DOS forbids in names or CP437
// has not, or not UTF-8 when only utf8 counts).
bool os_dos_names(const char* host, DosNames& names);
