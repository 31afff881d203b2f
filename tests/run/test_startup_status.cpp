/*
 * Tests the one-line status display on standard error. Before writing new text, show_status erases
 * the previously shown text with backspaces, blanks and backspaces, remembers the new length, and
 * cuts texts to 49 characters. status_reset forgets the previous text, so the next text is written
 * without erasing.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/console.h"

namespace {

// For n = 3 this gives "\b\b\b", three blanks, then "\b\b\b": move back, blank the text, move back
// again.
std::string erase(size_t n) { return std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b'); }

std::string shown(const char* text) {
  testing::internal::CaptureStderr();
  show_status(text);
  return testing::internal::GetCapturedStderr();
}

TEST(Status, EachTextErasesThePreviousOne) {
  status_reset();
  EXPECT_EQ(shown("Scanning Directory "), "Scanning Directory ");
  EXPECT_EQ(shown("NOT CHANGED"), erase(19) + "NOT CHANGED");
  // The empty text erases the 11 characters of "NOT CHANGED" and leaves nothing to erase, so "OK"
  // is written bare.
  EXPECT_EQ(shown(""), erase(11));
  EXPECT_EQ(shown("OK"), "OK");
  status_reset();  // a fresh line: nothing to erase
  EXPECT_EQ(shown("FILE OFFLINE"), "FILE OFFLINE");
  status_reset();
}

TEST(Status, LongTextsAreCutTo49) {
  status_reset();
  std::string longer(60, 'L');
  EXPECT_EQ(shown(longer.c_str()), std::string(49, 'L'));
  // The remembered length is the cut length of 49, not 60.
  EXPECT_EQ(shown("X"), erase(49) + "X");
  status_reset();
}

TEST(Status, OutOfMemoryExitsWithOne) {
  EXPECT_EXIT(out_of_memory_exit(), testing::ExitedWithCode(1), "\n\nInsufficient memory.  Aborting...\n\n");
}

}  // namespace
