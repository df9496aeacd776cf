#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A JSON document as read, strictly (RFC 8259): one value, no trailing
// bytes, no duplicate keys, strings of valid UTF-8 with their escapes
// decoded, numbers as JSON writes them and finite as doubles. Input is
// hostile until read: nesting is bounded, and a fault is named by its line.
struct json_value {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<json_value> items;  // an array's, or an object's values
  std::vector<std::string> keys;  // an object's names, in its order
};

constexpr std::size_t json_deepest = 64;

// The value of text, or where it is no JSON, fault says why ("line 3: ...")
// and the value is null.
json_value read_json(const std::string& text, std::string& fault);

// The member named, or nullptr where value is no object or lacks it; and
// with a kind, nullptr where the member is of another kind too.
const json_value* member(const json_value& value, const std::string& name);
const json_value* member(const json_value& value, const std::string& name, json_value::kind type);

// A string value's text, or nothing where there is no such value.
std::string text_or_empty(const json_value* text);
