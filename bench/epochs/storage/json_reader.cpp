/*
 * Parses JSON text into a tree of json_value by recursive descent. One reader, holding the
 * position, the line and the first fault, is passed by reference through every step: read_value
 * picks the kind from the next character, and read_list walks an array or object, calling back
 * into read_value one level deeper. A step that returns false has set the fault, and its callers
 * return at once. read_json starts the descent and gives back either the whole tree or a null
 * value; member and text_or_empty then look things up in it.
 */
#include "bench/epochs/storage/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

struct reader {
  // A reference, so the text must outlive the reader.
  const std::string& text;
  std::size_t at = 0;
  std::size_t line = 1;
  std::string fault;

  // Keeps the first fault only, so the innermost and most exact reason survives when callers add
  // their own on the way out. Returns false so that a step can fail and return in one statement.
  bool fail(const std::string& why) {
    if (fault.empty()) {
      fault = "line " + std::to_string(line) + ": " + why;
    }
    return false;
  }
  bool done() const { return at >= text.size(); }
  // The end reads as a NUL, which starts no token, so callers can test the next character without
  // asking done() first.
  char peek() const { return done() ? '\0' : text[at]; }
  void skip_space() {
    for (; !done(); ++at) {
      const char c = text[at];
      // Lines are counted here alone. That is enough, since a raw newline inside a string is
      // refused as a control character and no other token can hold one.
      if (c == '\n') {
        ++line;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
    }
  }
  bool take(const char* word) {
    const std::string expected(word);
    if (text.compare(at, expected.size(), expected) != 0) {
      return fail("expected " + expected);
    }
    at += expected.size();
    return true;
  }
};

bool read_value(reader& in, json_value& out, std::size_t depth);

// Four hex digits of a \u escape.
bool read_hex4(reader& in, unsigned& code) {
  // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 14, then 14 * 16 + 9 =
  // 233. The position stays on the first character that is no digit.
  code = 0;
  for (int k = 0; k < 4; ++k, ++in.at) {
    const char c = in.peek();
    const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                           : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                           : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                  : 16U;
    if (digit == 16) {
      return in.fail("a \\u escape without four hex digits");
    }
    code = code * 16 + digit;
  }
  return true;
}

// The lead byte carries the length and the top bits, each later byte six more bits under 0x80.
// U+00E9 takes two: 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9. Surrogates must be joined or refused
// before this, as they are not checked here.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The length of the UTF-8 sequence at the start of bytes, 0 where it is
// none (an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8_length(const std::string& bytes, std::size_t at) {
  // Past the end this reads as 0, which is no continuation byte, so a sequence cut short fails
  // follows().
  const auto byte = [&](std::size_t k) {
    return at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0U;
  };
  const unsigned lead = byte(0);
  const auto follows = [&](std::size_t k) { return (byte(k) & 0xc0U) == 0x80U; };
  // Leads 0xc0 and 0xc1 could only begin overlong forms, so the range starts at 0xc2.
  if (lead >= 0xc2 && lead <= 0xdf) {
    return follows(1) ? 2 : 0;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    const unsigned second = byte(1);
    // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one from 0xa0 up would be
    // a surrogate.
    const bool fits = (lead != 0xe0 || second >= 0xa0) && (lead != 0xed || second < 0xa0);
    return fits && follows(1) && follows(2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const unsigned second = byte(1);
    // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one from 0x90 up would
    // pass U+10FFFF.
    const bool fits = (lead != 0xf0 || second >= 0x90) && (lead != 0xf4 || second < 0x90);
    return fits && follows(1) && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// After \u: four hex digits, a surrogate pair as one code point.
bool read_unicode_escape(reader& in, std::string& out) {
  unsigned code = 0;
  if (!read_hex4(in, code)) {
    return false;
  }
  if (code >= 0xd800 && code < 0xdc00) {
    unsigned low = 0;
    const bool paired = in.text.compare(in.at, 2, "\\u") == 0;
    in.at += paired ? 2 : 0;
    if (!paired || !read_hex4(in, low) || low < 0xdc00 || low >= 0xe000) {
      return in.fail("a \\u escape of half a surrogate pair");
    }
    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
  } else if (code >= 0xdc00 && code < 0xe000) {
    return in.fail("a \\u escape of half a surrogate pair");
  }
  append_utf8(out, code);
  return true;
}

// After a backslash.
bool read_escape(reader& in, std::string& out) {
  const char escape = in.peek();
  ++in.at;
  switch (escape) {
    case '"':
    case '\\':
    case '/':
      out += escape;
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      return read_unicode_escape(in, out);
    default:
      return in.fail("an unknown escape in a string");
  }
}

bool read_string(reader& in, std::string& out) {
  ++in.at;  // the opening quote
  for (;;) {
    if (in.done()) {
      return in.fail("a string without its closing quote");
    }
    const auto c = static_cast<unsigned char>(in.text[in.at]);
    if (c == '"') {
      ++in.at;
      return true;
    }
    // Raw control characters are refused, so a newline or tab must come as an escape.
    if (c < 0x20) {
      return in.fail("a control character in a string");
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_length(in.text, in.at);
      if (length == 0) {
        return in.fail("a string that is not UTF-8");
      }
      out.append(in.text, in.at, length);
      in.at += length;
      continue;
    }
    ++in.at;
    if (c != '\\') {
      out += static_cast<char>(c);
    } else if (!read_escape(in, out)) {
      return false;
    }
  }
}

bool read_number(reader& in, double& out) {
  const std::size_t start = in.at;
  const auto digits = [&]() {
    const std::size_t from = in.at;
    while (in.peek() >= '0' && in.peek() <= '9') {
      ++in.at;
    }
    return in.at - from;
  };
  if (in.peek() == '-') {
    ++in.at;
  }
  const bool zero = in.peek() == '0';
  const std::size_t whole = digits();
  // One zero may stand alone, as in 0 or 0.5, but may not lead other digits, as in 01; a minus
  // with no digit after it fails here too.
  if (whole == 0 || (zero && whole > 1)) {
    return in.fail("a number as JSON does not write one");
  }
  if (in.peek() == '.') {
    ++in.at;
    if (digits() == 0) {
      return in.fail("a number as JSON does not write one");
    }
  }
  if (in.peek() == 'e' || in.peek() == 'E') {
    ++in.at;
    if (in.peek() == '+' || in.peek() == '-') {
      ++in.at;
    }
    if (digits() == 0) {
      return in.fail("a number as JSON does not write one");
    }
  }
  // strtod accepts more than JSON does, such as hex, inf and nan, so it is given only the
  // characters checked above. 1e999 passes the grammar but comes back infinite, and is refused for
  // that.
  const std::string written = in.text.substr(start, in.at - start);
  out = std::strtod(written.c_str(), nullptr);
  return std::isfinite(out) ? true : in.fail("a number beyond the range of a double");
}

// Starts on the opening bracket and ends just past the closing one. The empty list is handled
// before the loop, so after a comma an item must follow: in [1,] the item reader meets the bracket
// and fails.
template <class Item>
bool read_list(reader& in, char close, std::size_t depth, Item item) {
  ++in.at;  // the opening bracket or brace
  in.skip_space();
  if (in.peek() == close) {
    ++in.at;
    return true;
  }
  for (;;) {
    if (!item(depth)) {
      return false;
    }
    in.skip_space();
    if (in.peek() == close) {
      ++in.at;
      return true;
    }
    if (in.peek() != ',') {
      return in.fail(std::string("expected , or ") + close);
    }
    ++in.at;
    in.skip_space();
  }
}

bool read_value(reader& in, json_value& out, std::size_t depth) {
  // The document itself is at depth 0. Without this bound, a long run of opening brackets could
  // exhaust the stack through the recursion.
  if (depth > json_deepest) {
    return in.fail("nested deeper than " + std::to_string(json_deepest));
  }
  in.skip_space();
  switch (in.peek()) {
    case '{': {
      out.type = json_value::kind::object;
      std::set<std::string> seen;
      return read_list(in, '}', depth, [&](std::size_t) {
        std::string key;
        if (in.peek() != '"' || !read_string(in, key)) {
          return in.fail("expected a member's name");
        }
        in.skip_space();
        if (in.peek() != ':') {
          return in.fail("expected : after a member's name");
        }
        ++in.at;
        if (!seen.insert(key).second) {
          return in.fail("a member's name twice");
        }
        // keys and items grow together, so that keys[k] names items[k]; member() relies on it.
        out.keys.push_back(key);
        out.items.emplace_back();
        return read_value(in, out.items.back(), depth + 1);
      });
    }
    case '[':
      out.type = json_value::kind::array;
      return read_list(in, ']', depth, [&](std::size_t) {
        out.items.emplace_back();
        return read_value(in, out.items.back(), depth + 1);
      });
    case '"':
      out.type = json_value::kind::string;
      return read_string(in, out.text);
    case 't':
      out.type = json_value::kind::boolean;
      out.boolean = true;
      return in.take("true");
    case 'f':
      out.type = json_value::kind::boolean;
      return in.take("false");
    case 'n':
      // The type is left as it is, so out must come in as a fresh value, whose type is null
      // already.
      return in.take("null");
    default:
      if (in.peek() != '-' && (in.peek() < '0' || in.peek() > '9')) {
        return in.fail("expected a value");
      }
      out.type = json_value::kind::number;
      return read_number(in, out.number);
  }
}

}  // namespace

json_value read_json(const std::string& text, std::string& fault) {
  reader in{text, 0, 1, ""};
  json_value value;
  if (read_value(in, value, 0)) {
    in.skip_space();
    if (!in.done()) {
      in.fail("more after the document's end");
    }
  }
  fault = in.fault;
  // A tree built in part before a fault is dropped, never returned.
  return fault.empty() ? value : json_value{};
}

// The pointer leads into value's own items, so it lasts only while value is neither changed nor
// destroyed. A member that is present but null gives a pointer, not nullptr.
const json_value* member(const json_value& value, const std::string& name) {
  if (value.type != json_value::kind::object) {
    return nullptr;
  }
  for (std::size_t k = 0; k < value.keys.size(); ++k) {
    if (value.keys[k] == name) {
      return &value.items[k];
    }
  }
  return nullptr;
}

const json_value* member(const json_value& value, const std::string& name, json_value::kind type) {
  const json_value* found = member(value, name);
  return found != nullptr && found->type == type ? found : nullptr;
}

// Only a string value has its text filled by the reader, so another kind gives an empty text as
// well.
std::string text_or_empty(const json_value* text) { return text == nullptr ? "" : text->text; }
