// The driver's description, FILE_ID.DIZ and keyword steps.
#include "run/description_steps.h"

#include <cstring>

#include "descriptions/keyword_split.h"
#include "descriptions/keyword_update.h"
#include "descriptions/reformat.h"
#include "location/exclude_file.h"
#include "run/console.h"
#include "run/record_state.h"
#include "run/run_options.h"
#include "store/filebase_record.h"

namespace {

void upper_case(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

void rebuild_record_keywords(const char* short_description) {
  List existing;
  List new_keywords;
  keyword_lists_init(&existing, &new_keywords);
  show_status("Checking keywords");
  load_file_keywords(&existing, get_i32(record_state.read_buffer + FR_SERIAL));

  char text[FR_SHORT_DESCRIPTION_LEN];
  strncpy(text, short_description, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  upper_case(text);
  split_keywords(&new_keywords, text);

  KeywordSlot tmpl;
  keyword_slot_from_record(&tmpl, record_state.working_copy);
  show_status("Updating keywords");
  update_file_keywords(&new_keywords, &existing, &tmpl);
  list_clear(&existing);
  list_clear(&new_keywords);
}

void append_zip_summary(char* description, size_t size, const char* tested,
                        const char* decision_text, int line_count, const char* summary) {
  if (strstr(tested, "FILES:") || line_count >= DESCRIPTION_MAX_LINES) return;
  size_t n = strlen(decision_text);
  bool ends_in_feed = (n >= 1 && decision_text[n - 1] == '\n') || (n >= 2 && decision_text[n - 2] == '\n');
  const char* separator = ends_in_feed ? "" : DESCRIPTION_SEPARATOR;
  size_t used = strlen(description);
  // Cut to the room left, never past it.
  for (const char* p = separator; *p && used + 1 < size; ++p) description[used++] = *p;
  for (const char* p = summary; *p && used + 1 < size; ++p) description[used++] = *p;
  if (used < size) description[used] = '\0';
}

void description_steps() {
  // A. FILE_ID.DIZ step (extract_diz, flags without EXCL_DIZ): not built
  //    yet. It is to fetch FILE_ID.DIZ, set zip_summary, reformat the text
  //    into the description, cut the short description, rebuild the
  //    keywords from it (setting diz_applied) and apply append_zip_summary.

  // B. Keyword re-index from the short description as read.
  if (!record_state.diz_applied && run_options.reindex_keywords &&
      !(record_state.excl_flags & EXCL_KEYWORDS)) {
    rebuild_record_keywords(reinterpret_cast<const char*>(record_state.read_buffer + FR_SHORT_DESCRIPTION));
  }
}
