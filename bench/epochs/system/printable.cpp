#include "bench/epochs/system/printable.h"

#include <cstdio>

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; a
// length of 0 where none starts there (a stray, overlong or cut-short
// sequence, a surrogate, beyond U+10FFFF).
struct decoded {
  char32_t code;
  std::size_t length;
};

// A lead byte's form: the bits that mark it, the sequence's length, and
// the least code point so long a sequence may carry.
struct lead_form {
  unsigned char mask;
  unsigned char marks;
  std::size_t length;
  char32_t least;
};
constexpr lead_form lead_forms[] = {
    {0xe0, 0xc0, 2, 0x80}, {0xf0, 0xe0, 3, 0x800}, {0xf8, 0xf0, 4, 0x10000}};

decoded decode(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  const lead_form* form = nullptr;
  for (const lead_form& each : lead_forms) {
    if ((lead & each.mask) == each.marks) {
      form = &each;
    }
  }
  if (form == nullptr) {
    return {0, 0};
  }
  const std::size_t length = form->length;
  char32_t code = lead & static_cast<unsigned char>(~form->mask);
  if (at + length > text.size()) {
    return {0, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) {
      return {0, 0};
    }
    code = (code << 6) | (byte(k) & 0x3fU);
  }
  if (code < form->least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    return {0, 0};
  }
  return {code, length};
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7f && code < 0xa0); }

// Unicode's format characters that text does not show (the general
// category Cf, as far as names and terminals meet it) and its line and
// paragraph separators.
bool is_hidden(char32_t code) {
  return code == 0xad || code == 0x61c || code == 0x180e || (code >= 0x200b && code <= 0x200f) ||
         (code >= 0x2028 && code <= 0x202e) || (code >= 0x2060 && code <= 0x206f) ||
         code == 0xfeff || (code >= 0xfff9 && code <= 0xfffb) ||
         (code >= 0xe0000 && code <= 0xe007f);
}

std::string escape(const char* form, unsigned code) {
  char text[16];
  std::snprintf(text, sizeof text, form, code);
  return text;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const decoded next = decode(text, at);
    if (next.length == 0) {
      shown += escape("\\x%02x", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (is_control(next.code)) {
      shown += escape("\\x%02x", static_cast<unsigned>(next.code));
    } else if (is_hidden(next.code)) {
      shown += escape("\\u%04x", static_cast<unsigned>(next.code));
    } else {
      shown.append(text, at, next.length);
    }
    at += next.length;
  }
  return shown;
}
