#include "os/host_names.h"

#include <cstdlib>
#include <cstring>

#include "os/ascii.h"
#include "os/cp437.h"

namespace {

bool g_form_loaded = false;
HostNameForm g_form = HostNameForm::both;

bool dos_forbidden(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c == ' ') return true;
  return std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// The upper-cased text when it is an 8.3 DOS name: 1 to 8 characters, then
// at most one dot and 1 to 3 more, none of them forbidden.
bool dos_83(const std::string& text, char out[13]) {
  size_t dot = text.find('.');
  size_t name_len = dot == std::string::npos ? text.size() : dot;
  size_t ext_len = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (name_len < 1 || name_len > 8) return false;
  if (dot != std::string::npos && (ext_len < 1 || ext_len > 3)) return false;
  for (size_t i = 0; i < text.size(); i++) {
    if (i == dot) continue;
    if (text[i] == '.' || dos_forbidden(static_cast<unsigned char>(text[i]))) return false;
  }
  for (size_t i = 0; i < text.size(); i++) out[i] = ascii_upper(text[i]);
  out[text.size()] = '\0';
  return true;
}

bool all_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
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
  std::string bytes(names.hidden ? host + 1 : host);
  // A name of ASCII reads the same either way.
  if (all_ascii(bytes)) return dos_83(bytes, names.name);
  HostNameForm form = os_host_name_form();
  std::string cp437;
  bool mapped = form != HostNameForm::cp437 && cp437_from_utf8(bytes, cp437) && dos_83(cp437, names.name);
  char raw[13];
  bool as_is = form != HostNameForm::utf8 && dos_83(bytes, raw);
  if (!mapped) {
    if (!as_is) return false;
    std::memcpy(names.name, raw, sizeof raw);
  } else if (as_is && std::strcmp(raw, names.name) != 0) {
    std::memcpy(names.alt, raw, sizeof raw);
  }
  return true;
}
