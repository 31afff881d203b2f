// Shared set-up for the location tests: a temporary drive C, the program's
// own files in the temporary directory, and empty tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "location/directory_list.h"
#include "location/directory_picture.h"
#include "location/exclude_file.h"
#include "location/file_lookup.h"
#include "os/dos_path.h"
#include "store/filebase_record.h"
#include "tests/test_support.h"

class LocationTest : public testing::Test {
 protected:
  TempDir tmp;
  // Lookup without pre-load or nice delay unless a test says otherwise.
  LookupSettings lookup;
  // The exclusions of the run, empty unless a test reads some.
  ExcludeTable table;

  void SetUp() override {
    make_dirs(tmp / "c");
    map_drives("C=" + (tmp / "c"));
    directory_paths_init();
    list_clear(&directory_list);
    directory_list_init();
    file_entries_init();
    exclude_array_init(table);
  }

  void TearDown() override {
    release_loaded_directories();
    close_exclude_file(table);
  }

  void map_drives(const std::string& map) {
    setenv("V_DRIVES", map.c_str(), 1);
    os_reload_drive_map();
    reset_drive_availability();
  }

  // Host path of a file or directory on drive C ("FILES/GAME.ZIP").
  std::string on_c(const std::string& rel) const { return tmp / ("c/" + rel); }

  // The paths of the directory-path array, in order.
  static std::vector<std::string> listed_paths() {
    std::vector<std::string> out;
    for (uint32_t n = 1; n <= directory_path_array.count; ++n) out.push_back(directory_path(n));
    return out;
  }
};

// A file record buffer with the fields the location subsystem reads.
inline std::vector<unsigned char> make_record(const std::string& name, const std::string& location,
                                              int area = 1, int subject = 1) {
  std::vector<unsigned char> r(FR_BUFFER, 0);
  std::memcpy(&r[FR_NAME], name.data(), std::min<size_t>(name.size(), 12));
  std::memcpy(&r[FR_LOCATION], location.data(), std::min<size_t>(location.size(), FR_LOCATION_LEN));
  put_i16(&r[FR_AREA], (int16_t)area);
  put_i16(&r[FR_SUBJECT], (int16_t)subject);
  return r;
}

inline std::string record_location(const std::vector<unsigned char>& r) {
  return std::string(reinterpret_cast<const char*>(&r[FR_LOCATION]),
                     strnlen(reinterpret_cast<const char*>(&r[FR_LOCATION]), FR_LOCATION_LEN));
}
