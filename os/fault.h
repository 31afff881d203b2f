// The page overlay's names for a held write (os/disk_ops.h), kept until the
// overlay writes through the pager: a write it keeps in memory in place of
// the disk passes the disk table as a real write would.
#pragma once
#include "os/disk_ops.h"

#define os_fault_gate(len) os_disk.held_write(len)
#define os_fault_after_write() os_disk.held_write_done()
