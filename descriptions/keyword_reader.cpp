// Reading FILEKEY records whose keyword may not fit a 23-byte slot.
#include "descriptions/keyword_reader.h"

#include <cstdlib>
#include <cstring>

#include "store/filebase_schema.h"
#include "store/isam.h"
#include "support/console.h"

namespace {

bool serial_is(const KeywordReader* reader, int32_t serial) {
  return get_i32(reader->slot + KR_SERIAL) == serial;
}

}  // namespace

int16_t first_file_keyword(KeywordReader* reader, int32_t serial) {
  // The serial number, then the lowest record-position suffix.
  unsigned char target[8] = {};
  put_i32(target, serial);
  int16_t e = isam_get_ge(seq_idx(), target, reader->slot, KR_SLOT);
  // A successful find past the last record of serial lands on the next serial's record, which
  // counts as no key.
  if (e == 0 && !serial_is(reader, serial)) return ISAM_NO_KEY;
  // Kept so next_file_keyword can require each step to land further on.
  if (e == 0) reader->position = isam_current_position(filekey_datno);
  return e;
}

int16_t next_file_keyword(KeywordReader* reader, int32_t serial) {
  int16_t e = isam_next(seq_idx(), reader->slot, KR_SLOT);
  if (e == 0 && !serial_is(reader, serial)) return ISAM_NO_KEY;
  if (e != 0) return e;
  uint32_t position = isam_current_position(filekey_datno);
  if (position <= reader->position) return ISAM_NO_KEY;
  reader->position = position;
  return 0;
}

const char* read_current_keyword(KeywordReader* reader) {
  // Clears the keyword bytes and the extra terminator byte, so a keyword shorter than the slot
  // reads as NUL-terminated.
  memset(reader->slot + KR_KEYWORD, 0, sizeof reader->slot - KR_KEYWORD);
  int16_t e = isam_read_var(filekey_datno, reader->slot, KR_SLOT);
  if (e == 0) return reinterpret_cast<const char*>(reader->slot + KR_KEYWORD);
  if (e != ISAM_BUFFER_TOO_SMALL) return nullptr;

  // The engine's image is still the slot here, so the record buffer may move.
  unsigned length = isam_var_length(filekey_datno);
  if (length == 0) return nullptr;
  // At least KR_SLOT + 1 bytes, so the copy into slot stays in bounds, and one byte past the
  // record for the NUL: a 40-byte record gets 41 bytes, a 10-byte one 24.
  unsigned need = length + 1 > KR_SLOT + 1 ? length + 1 : KR_SLOT + 1;
  if (reader->record_size < need) {
    void* grown = realloc(reader->record, need);
    if (!grown) out_of_memory_exit();
    reader->record = static_cast<unsigned char*>(grown);
    reader->record_size = need;
  }
  // Zeroing first leaves the byte after the record as the keyword's terminator.
  memset(reader->record, 0, need);
  if (isam_read_var(filekey_datno, reader->record, static_cast<uint16_t>(length)) != 0) return nullptr;
  memcpy(reader->slot, reader->record, KR_SLOT);
  return reinterpret_cast<const char*>(reader->record + KR_KEYWORD);
}

bool slot_keyword_is_long(const unsigned char* slot) {
  // A keyword that fills all its slot bytes with no NUL continues past the slot.
  return memchr(slot + KR_KEYWORD, 0, KR_SLOT - KR_KEYWORD) == nullptr;
}
