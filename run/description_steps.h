// Step 9 of the record steps: FILE_ID.DIZ, summary line and keyword steps
// on the walk's current record.
#pragma once
#include <cstddef>

#include "descriptions/file_id_diz.h"
#include "run/record_state.h"

// Runs the description and keyword steps that rs.wants asks for, by the
// run's settings (/H, safe mode, pre-loaded keywords): may change
// the description and short description of its working_copy, and notes in
// its outcome the DIZ and KEYS changes and a refused keyword write.
void description_steps(RecordState& rs, const RunSettings& settings);

// Rebuilds the record's keyword records from short_description (not yet
// upper-cased): collects the stored ones by the serial of read_buffer,
// splits the text and updates FILEKEY with the subject, area and serial of
// working_copy; the outcome notes what changed.
void rebuild_record_keywords(RecordState& rs, const KeywordSettings& settings, const char* short_description);

// Appends separator and summary to description (size bytes, NUL included)
// unless tested (upper-cased) contains "FILES:" or line_count is 10 or more.
// The separator is "\n\r" unless one of the last two characters of
// decision_text is a line feed.
void append_zip_summary(char* description, size_t size, const char* tested,
                        const char* decision_text, int line_count, const char* summary);

// True when text holds nothing but blanks, tabs, line ends, vertical tabs,
// form feeds and end-of-file marks (Ctrl-Z): a FILE_ID.DIZ that reformats to
// such a text counts as no FILE_ID.DIZ.
bool diz_text_blank(const char* text);

// Writes zip_summary for member_count members and the oldest and newest
// member dates (years printed with their last two digits); "" for no member.
void format_zip_summary(char* out, size_t size, int member_count, const ZipDate& oldest, const ZipDate& newest);
