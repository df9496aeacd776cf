#pragma once

#include <string>

// Text from outside the program (a path it was given, what a worker said)
// as the program shows it, in its messages, its output and its JSON: on
// one line, valid UTF-8, with nothing a terminal or a JSON reader would
// take for more than text. A byte that is not part of UTF-8 and a control
// character are written as \xNN, invisible formatting (bidirectional
// overrides among it) and the line and paragraph separators as \uNNNN;
// the tools show names so too.
std::string printable(const std::string& text);
