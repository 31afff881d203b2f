// The driver's description, FILE_ID.DIZ and keyword steps.
#include "run/description_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "descriptions/file_id_diz.h"
#include "descriptions/keyword_split.h"
#include "descriptions/keyword_update.h"
#include "descriptions/reformat.h"
#include "os/ascii.h"
#include "run/record_state.h"
#include "run/run_report.h"
#include "run/run_settings.h"
#include "store/filebase_record.h"
#include "support/console.h"

namespace {

// The keyword texts of a list of keyword slots.
std::vector<std::string> slot_keywords(List* slots) {
  std::vector<std::string> out;
  for (ListNode* n = slots->head; n; n = n->next) {
    const char* keyword = static_cast<const char*>(list_node_data(n)) + KR_KEYWORD;
    out.emplace_back(keyword, strnlen(keyword, KR_SLOT - KR_KEYWORD));
  }
  return out;
}

// For the report: the stored keywords the update took away (before, less
// those still in existing) and the words it added (those of new_keywords
// that fit a record and were not kept), as update_file_keywords decides.
void note_keyword_changes(RecordOutcome& outcome, const std::vector<std::string>& before, List* existing,
                          List* new_keywords) {
  std::vector<std::string> kept = slot_keywords(existing);
  for (const std::string& k : before)
    if (std::find(kept.begin(), kept.end(), k) == kept.end()) outcome.keywords_removed.push_back(k);
  for (ListNode* n = new_keywords->head; n; n = n->next) {
    std::string word = static_cast<const char*>(list_node_data(n));
    if (word.size() > static_cast<size_t>(KEYWORD_MAX)) continue;
    if (std::find(kept.begin(), kept.end(), word) == kept.end() &&
        std::find(outcome.keywords_added.begin(), outcome.keywords_added.end(), word) == outcome.keywords_added.end())
      outcome.keywords_added.push_back(word);
  }
}

}  // namespace

void rebuild_record_keywords(RecordState& rs, const KeywordSettings& settings, const char* short_description) {
  List existing;
  List new_keywords;
  keyword_lists_init(&existing, &new_keywords);
  show_status("Checking keywords");
  load_file_keywords(&existing, get_i32(rs.read_buffer + FR_SERIAL), settings.preloaded);

  char text[FR_SHORT_DESCRIPTION_LEN];
  strncpy(text, short_description, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  ascii_upper_in_place(text);
  split_keywords(&new_keywords, text, settings.exclusions);

  KeywordSlot tmpl;
  keyword_slot_from_record(&tmpl, rs.working_copy);
  show_status("Updating keywords");
  std::vector<std::string> before;
  if (report_active()) before = slot_keywords(&existing);
  KeywordOutcome outcome = update_file_keywords(&new_keywords, &existing, &tmpl, settings);
  note_keyword_outcome(rs.outcome, outcome.changed, outcome.write_failed);
  if (report_active()) note_keyword_changes(rs.outcome, before, &existing, &new_keywords);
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

bool diz_text_blank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!strchr(" \t\r\n\v\f\x1A", *p)) return false;
  return true;
}

void format_zip_summary(char* out, size_t size, int member_count, const ZipDate& oldest, const ZipDate& newest) {
  if (member_count < 1) {
    out[0] = '\0';
    return;
  }
  // Two-digit years, as every other date of the program: 101 (2001) is "01".
  snprintf(out, size, "Files: %i  Oldest: %02i/%02i/%02i  Newest: %02i/%02i/%02i", member_count, oldest.month,
           oldest.day, (uint16_t)oldest.year % 100, newest.month, newest.day, (uint16_t)newest.year % 100);
}

namespace {

char* description_of(unsigned char* record) { return reinterpret_cast<char*>(record + FR_FIXED); }

// Step A: FILE_ID.DIZ, summary line, and the keywords from the new short
// description.
void file_id_diz_step(RecordState& rs, const RunSettings& settings) {
  int member_count = 0;
  ZipDate oldest{}, newest{};
  char* diz = fetch_file_id_diz(rs.working_copy, &member_count, &oldest, &newest);
  format_zip_summary(rs.zip_summary, sizeof rs.zip_summary, member_count, oldest, newest);
  char* description = description_of(rs.working_copy);

  // A FILE_ID.DIZ with nothing left to show once reformatted (empty, blank,
  // an end-of-file mark, box drawing under /H) counts as none: it must not
  // empty the record's texts and delete its keywords. Its line count is not
  // kept, so the summary rule below sees the record's own.
  static char reformatted[FR_DESCRIPTION_MAX];
  int diz_line_count = 0;
  if (diz) {
    reformat_description(reformatted, sizeof reformatted, diz, &diz_line_count, settings.filter_high_ascii);
    if (diz_text_blank(reformatted)) {
      free(diz);
      diz = nullptr;
    }
  }

  if (!diz) {
    if (member_count >= 1 && rs.wants.wrap) {
      static char tested[FR_DESCRIPTION_MAX];
      strcpy(tested, description);
      ascii_upper_in_place(tested);
      append_zip_summary(description, FR_DESCRIPTION_MAX, tested, description, rs.line_count, rs.zip_summary);
    }
    return;
  }

  rs.outcome.changes.diz = true;
  rs.line_count = diz_line_count;
  strcpy(description, reformatted);
  char short_description[FR_SHORT_DESCRIPTION_LEN];
  fit_short_description(short_description, reformatted, 45);
  strcpy(reinterpret_cast<char*>(rs.working_copy + FR_SHORT_DESCRIPTION), short_description);
  rebuild_record_keywords(rs, settings.keywords, short_description);
  ascii_upper_in_place(diz);
  append_zip_summary(description, FR_DESCRIPTION_MAX, diz, reformatted, rs.line_count, rs.zip_summary);
  free(diz);
}

}  // namespace

void description_steps(RecordState& rs, const RunSettings& settings) {
  // A. FILE_ID.DIZ step.
  if (rs.wants.diz) file_id_diz_step(rs, settings);

  // B. Keyword re-index from the short description as read; never after A
  //    has rebuilt the keywords.
  if (!rs.outcome.changes.diz && rs.wants.keywords)
    rebuild_record_keywords(rs, settings.keywords, reinterpret_cast<const char*>(rs.read_buffer + FR_SHORT_DESCRIPTION));
}
