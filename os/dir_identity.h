// Directory identity for tree walks: which host directory a DOS path names
// (device and inode, so a walk can tell a directory met twice through links)
// and whether it lies inside its drive's root once links are followed.
#pragma once
#include <string>

struct DirIdentity {
  unsigned long long device;
  unsigned long long inode;
  bool inside_drive;  // its real host place is the drive's real root or below it
};

// Fills id for the directory named by a DOS path (links followed); false when
// the path does not name a directory on a mapped drive.
bool os_directory_identity(const std::string& dos_path, DirIdentity& id);

// True when paths a and b (DOS or host) name the same file: the same device
// and inode (links followed) when both are there, else the same name in the
// same directory (its device and inode), so that a file not made yet is
// also recognised.
bool os_same_file_place(const std::string& a, const std::string& b);
