#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How the figures' text is laid out to fit a width: a terminal's, where
// standard output is one, else default_text_width. The files (--json)
// hold every figure whatever the width.
constexpr std::size_t default_text_width = 100;

// Appends text made as printf makes it.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 2, 3)))
#endif
void put(std::string& out, const char* format, ...);

// A table, as its columns: each its heading and then its cells row by row,
// every one with the blanks that part it from the column before. Appended
// in parts, each as wide as width at most where its columns allow: the
// first `keys` columns, which name the row, begin every part; the others
// follow in their order, as many to a part as fit, one at least; parts
// apart by a blank line. Where the whole table fits, it is one part, as
// it is. Cells are padded to their column's width, but for a part's last,
// and no line ends in a blank.
using text_column = std::vector<std::string>;
void put_table(std::string& out, const std::vector<text_column>& columns, std::size_t keys,
               std::size_t width);

// The text with each line longer than width, but a table's, broken at its
// last blank within width, the rest on a line of its own indented two
// spaces more, and so on; a line with no such blank stays whole.
std::string fitted(const std::string& text, std::size_t width);
