#include "tools/engine_text.h"

std::string engine_error_text(int code) {
  const char* what = nullptr;
  switch (code) {
    case 2: what = "key already present"; break;
    case 12: what = "file cannot be opened"; break;
    case 13: what = "bad file type"; break;
    case 14: case 15: what = "file was not closed cleanly"; break;
    case 36: what = "short read"; break;
    case 37: what = "short write"; break;
    case 40: what = "node size too large"; break;
    case 43: what = "not an ISAM file"; break;
    case 45: what = "key too long"; break;
    case 54: what = "file is read-only"; break;
    case 101: what = "no such record"; break;
    case 123: what = "bad piece marker"; break;
    case 124: what = "index file holds another number of indexes"; break;
    case 140: what = "record too long"; break;
    case 149: what = "record shorter than its fixed part"; break;
    case 153: what = "record longer than the buffer"; break;
    case 158: what = "not an active record"; break;
    case 117: what = "record length differs from the set's"; break;
    case 160: what = "file shorter than its header says"; break;
    case 161: what = "damaged record piece"; break;
    case 162: what = "index entry differs from its record"; break;
    case 163: what = "stopped on request"; break;
    default: break;
  }
  return what ? "error " + std::to_string(code) + " (" + what + ")" : "error " + std::to_string(code);
}
