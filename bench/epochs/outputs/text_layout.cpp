/*
 * Builds text by appending to a string and then breaks it to a width. put appends formatted text,
 * put_table appends tables split by columns, and fitted goes over the result line by line. The two
 * halves share one private mark: put_table begins its rows with it, and fitted passes a marked
 * line on whole, without the mark. Text holding tables must therefore go through fitted once,
 * after everything is appended.
 */
#include "bench/epochs/outputs/text_layout.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// The mark that begins each line of a table until fitted takes it off, so
// that no table's line is broken. No text shown holds it: every outside
// text is printable, with its control characters as \xNN.
constexpr char table_line = '\x1f';

}  // namespace

// Formats twice: a first pass with no buffer gives the length, a second writes into the grown
// string, so no text is cut. The first pass uses up its argument list, hence the copy. An empty
// result or a formatting error leaves out as it was.
void put(std::string& out, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    const std::size_t start = out.size();
    // The extra byte is for the terminating null vsnprintf writes; the second resize drops it
    // again.
    out.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&out[start], static_cast<std::size_t>(length) + 1, format, again);
    out.resize(start + static_cast<std::size_t>(length));
  }
  va_end(again);
}

void put_table(std::string& out, const std::vector<text_column>& columns, std::size_t keys,
               std::size_t width) {
  std::vector<std::size_t> widths;
  for (const text_column& column : columns) {
    std::size_t widest = 0;
    for (const std::string& cell : column) {
      widest = std::max(widest, cell.size());
    }
    // Widths are counted in bytes, so columns line up when a character takes one byte.
    widths.push_back(widest);
  }
  std::size_t key_width = 0;
  for (std::size_t k = 0; k < keys && k < widths.size(); ++k) {
    key_width += widths[k];
  }
  // The first column sets the number of rows, and the others are indexed without a check, so none
  // may be shorter.
  const std::size_t lines = columns.empty() ? 0 : columns.front().size();
  // The second condition lets a table made of key columns alone still print, as one part.
  for (std::size_t first = keys; first < columns.size() || first == keys;) {
    std::size_t end = first;
    for (std::size_t used = key_width; end < columns.size(); ++end) {
      used += widths[end];
      // The first column of a part is taken even if too wide, so each pass moves on and the loop
      // ends. With keys 32 wide, other columns of 40, 40 and 20 and a width of 100, the second
      // column would make 112, so the first part holds one column and the next, at 92, holds two.
      if (used > width && end > first) {
        break;
      }
    }
    if (first > keys) {
      out += '\n';
    }
    std::vector<std::size_t> shown;
    for (std::size_t k = 0; k < keys && k < columns.size(); ++k) {
      shown.push_back(k);
    }
    for (std::size_t k = first; k < end; ++k) {
      shown.push_back(k);
    }
    for (std::size_t line = 0; line < lines; ++line) {
      out += table_line;
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const std::string& cell = columns[shown[k]][line];
        out += cell;
        if (k + 1 < shown.size()) {
          out.append(widths[shown[k]] - cell.size(), ' ');
        }
      }
      // A cell of its own may end in blanks; a line never does.
      out.erase(out.find_last_not_of(' ') + 1);
      out += '\n';
    }
    if (end >= columns.size()) {
      break;
    }
    first = end;
  }
}

std::string fitted(const std::string& text, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    std::string line = text.substr(at, end - at);
    at = end + (newline == std::string::npos ? 0 : 1);
    const bool ended = newline != std::string::npos;
    if (!line.empty() && line[0] == table_line) {
      out += line.substr(1);
      out += ended ? "\n" : "";
      continue;
    }
    // Taken once from the line as it came, so its later pieces share one indent and do not step
    // further right. For a line of blanks the search finds nothing, and min falls back to the
    // line's size.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size()) + 2;
    while (line.size() > width) {
      // The search may match at index width itself, as the blank is dropped: at width 10, "aaaa
      // bbbbb cc" gives "aaaa bbbbb", exactly 10 long, then "  cc".
      const std::size_t blank = line.rfind(' ', width);
      // A blank before indent lies within a continued line's own indentation; breaking there would
      // give the same line back without end.
      if (blank == std::string::npos || blank < indent) {
        break;
      }
      out += line.substr(0, blank);
      out += '\n';
      const std::size_t next = line.find_first_not_of(' ', blank);
      line = next == std::string::npos ? "" : std::string(indent, ' ') + line.substr(next);
    }
    out += line;
    out += ended ? "\n" : "";
  }
  return out;
}
