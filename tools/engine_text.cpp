/*
 * Turns an ISAM engine error code into "error N (meaning)" for the tool's messages, and a code it
 * has no text for still shows its number.
 */
#include "tools/engine_text.h"

#include "store/isam_codes.h"

std::string engine_error_text(int code) {
  const char* what = nullptr;
  switch (code) {
    case ISAM_KEY_PRESENT: what = "key already present"; break;
    case ISAM_CANNOT_OPEN: what = "file cannot be opened"; break;
    case ISAM_BAD_FILE_TYPE: what = "bad file type"; break;
    // Two codes share one text, and the printed number still tells them apart.
    case ISAM_NOT_CLOSED: case ISAM_NOT_CLOSED_C: what = "file was not closed cleanly"; break;
    case ISAM_SHORT_READ: what = "short read"; break;
    case ISAM_SHORT_WRITE: what = "short write"; break;
    case ISAM_NODE_TOO_LARGE: what = "node size too large"; break;
    case ISAM_BAD_MAGIC: what = "not an ISAM file"; break;
    case ISAM_KEY_TOO_LONG: what = "key too long"; break;
    case ISAM_READ_ONLY: what = "file is read-only"; break;
    case ISAM_NO_KEY: what = "no such record"; break;
    case ISAM_BAD_PIECE_MARKER: what = "bad piece marker"; break;
    case ISAM_INDEX_COUNT_DIFFERS: what = "index file holds another number of indexes"; break;
    case ISAM_RECORD_TOO_LONG: what = "record too long"; break;
    case ISAM_RECORD_TOO_SHORT: what = "record shorter than its fixed part"; break;
    case ISAM_BUFFER_TOO_SMALL: what = "record longer than the buffer"; break;
    case ISAM_NOT_ACTIVE: what = "not an active record"; break;
    case ISAM_RECORD_LENGTH_DIFFERS: what = "record length differs from the set's"; break;
    case ISAM_FILE_TRUNCATED: what = "file shorter than its header says"; break;
    case ISAM_PIECE_DAMAGED: what = "damaged record piece"; break;
    case ISAM_ENTRY_DIFFERS: what = "index entry differs from its record"; break;
    case ISAM_ABORTED: what = "stopped on request"; break;
    // Any code not listed, 0 included, leaves what null.
    default: break;
  }
  // ISAM_NO_KEY gives "error N (no such record)" with N its numeric value, and an unlisted code
  // gives just "error N".
  return what ? "error " + std::to_string(code) + " (" + what + ")" : "error " + std::to_string(code);
}
