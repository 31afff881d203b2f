#include "os/host_names.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "os/ascii.h"
#include "os/cp437.h"

namespace {

// A deliberate process-wide cache of V_HOSTNAMES, read on first use.
bool g_form_loaded = false;
HostNameForm g_form = HostNameForm::both;

// The bytes DOS does not allow in a name: controls, blank, DEL and the
// punctuation of paths, wildcards and switches. A table: every name of every
// scanned directory goes through it.
constexpr std::array<bool, 256> forbidden_bytes() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; c++) table[c] = true;
  table[' '] = table[0x7F] = true;
  for (const char* p = "\"*+,/:;<=>?[\\]|"; *p; p++) table[static_cast<unsigned char>(*p)] = true;
  return table;
}
constexpr std::array<bool, 256> kForbidden = forbidden_bytes();

bool dos_forbidden(unsigned char c) { return kForbidden[c]; }

// The upper-cased text when it is an 8.3 DOS name: 1 to 8 characters, then
// at most one dot and 1 to 3 more, none of them forbidden.
bool dos_83(const char* text, size_t len, char out[13]) {
  if (len > 12) return false;
  const char* dot = static_cast<const char*>(std::memchr(text, '.', len));
  size_t name_len = dot ? size_t(dot - text) : len;
  size_t ext_len = dot ? len - name_len - 1 : 0;
  if (name_len < 1 || name_len > 8) return false;
  if (dot && (ext_len < 1 || ext_len > 3)) return false;
  for (size_t i = 0; i < len; i++) {
    if (text + i == dot) continue;
    if (text[i] == '.' || dos_forbidden(static_cast<unsigned char>(text[i]))) return false;
  }
  for (size_t i = 0; i < len; i++) out[i] = ascii_upper(text[i]);
  out[len] = '\0';
  return true;
}


}  // namespace

bool os_parse_host_name_form(const std::string& value, HostNameForm& form) {
  std::string v = value;
  for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (v.empty() || v == "both") {
    form = HostNameForm::both;
  } else if (v == "cp437") {
    form = HostNameForm::cp437;
  } else if (v == "utf8") {
    form = HostNameForm::utf8;
  } else {
    return false;
  }
  return true;
}

HostNameForm os_host_name_form() {
  if (!g_form_loaded) os_reload_host_name_form();
  return g_form;
}

void os_reload_host_name_form() {
  g_form_loaded = true;
  const char* env = std::getenv("V_HOSTNAMES");
  if (!env || !os_parse_host_name_form(env, g_form)) g_form = HostNameForm::both;
}

bool os_dos_names(const char* host, DosNames& names) {
  names.name[0] = names.alt[0] = '\0';
  names.hidden = host[0] == '.';
  const char* bytes = names.hidden ? host + 1 : host;
  size_t len = 0;
  unsigned char high = 0;
  for (; bytes[len]; len++) high |= static_cast<unsigned char>(bytes[len]);
  // A name of ASCII reads the same either way.
  if (high < 0x80) return dos_83(bytes, len, names.name);
  HostNameForm form = os_host_name_form();
  std::string cp437;
  bool mapped = form != HostNameForm::cp437 && cp437_from_utf8(std::string(bytes, len), cp437) &&
                dos_83(cp437.data(), cp437.size(), names.name);
  char raw[13];
  bool as_is = form != HostNameForm::utf8 && dos_83(bytes, len, raw);
  if (!mapped) {
    if (!as_is) return false;
    std::memcpy(names.name, raw, sizeof raw);
  } else if (as_is && std::strcmp(raw, names.name) != 0) {
    std::memcpy(names.alt, raw, sizeof raw);
  }
  return true;
}
