#pragma once

#include <string>

// The method in words, made from its constants (estimate.h, record.h), for
// --help: how a trial's figure, its interval and the ratios are found,
// what makes a figure unsteady, what the run prints, and the record.
std::string method_words();
