/*
 * Words the progress of a timing run and its closing line. start_progress settles once whether
 * standard error is a terminal; show_progress then redraws one line in place there, or prints
 * separate lines elsewhere, and keeps in progress_line what it has shown so that the next call can
 * tell whether anything is new. end_line only returns its text, while clear_progress wipes the
 * redrawn line by the width the last redraw stored.
 */
#include "bench/epochs/outputs/progress.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/epochs/system/printable.h"
#include "bench/epochs/system/terminal.h"

// The fields not given here start at zero, which show_progress reads as nothing shown yet.
progress_line start_progress(int rounds, bool until_answered) {
  return {rounds, until_answered, is_terminal(stderr)};
}

namespace {

// What a run until answered has found, as the progress says it.
std::string answered_words(const measure_step& step) {
  if (step.asked == 0) {
    return "";
  }
  char words[96];
  std::snprintf(words, sizeof words, ", %zu of %zu figures answered", step.answered, step.asked);
  std::string text = words;
  if (!step.waiting.empty()) {
    // With 10 asked and 6 answered, 4 are open and the names end in ", ..."; with 7 answered they
    // close plainly.
    text += " (waiting for " + printable(step.waiting) +
            (step.asked - step.answered > 3 ? ", ...)" : ")");
  }
  return text;
}

// The time the run expects yet, as the progress says it: to its first
// look; what the figures so far ask; or, where that is past the budget,
// what the budget leaves.
std::string time_words(const progress_line& line, const measure_step& step) {
  char words[64];
  if (!line.until_answered) {
    std::snprintf(words, sizeof words, ", %.0f s left", step.left);
  } else if (step.looks == 0) {
    std::snprintf(words, sizeof words, ", the first look in %.0f s", step.left);
  } else if (step.bounded) {
    std::snprintf(words, sizeof words, ", %.0f s left of --max-time", step.left);
  } else {
    std::snprintf(words, sizeof words, ", about %.0f s more expected", step.left);
  }
  return words;
}

}  // namespace

void show_progress(progress_line& line, int done, const measure_step& step) {
  const auto now = std::chrono::steady_clock::now();
  if (line.terminal) {
    // The call before the first round is drawn whatever the clock says; a later one within 100 ms
    // leaves line untouched.
    if (done > 0 && now - line.shown < std::chrono::milliseconds(100)) {
      return;
    }
    line.shown = now;
    char head[64];
    if (line.rounds > 0) {
      std::snprintf(head, sizeof head, "round %d of %d", done + 1, line.rounds);
    } else {
      std::snprintf(head, sizeof head, "round %d", done + 1);
    }
    const std::string tail = time_words(line, step);
    std::string text = head + answered_words(step) + tail;
    const std::size_t columns = text_columns(stderr);
    // One column stays free, since a carriage return goes back over one row only and a wrapped
    // line would leave its start behind. On 80 columns the text is cut to 79 bytes.
    if (columns > 1 && text.size() > columns - 1) {
      text.resize(columns - 1);
    }
    // Padding to the last width covers what a longer line left: after 60 characters, a text of 52
    // is followed by 8 blanks.
    std::fprintf(stderr, "\r%-*s", line.width, text.c_str());
    line.width = static_cast<int>(text.size());
  } else if (line.until_answered && done == 0 && line.tenths == 0) {
    line.tenths = -1;  // said once
    std::fprintf(
        stderr,
        "popcount_epochs: timing until every figure is answered (--precision) or --max-time "
        "is spent; how many are, at each look\n");
  } else if (line.until_answered ? step.looks > line.looks
                                 : static_cast<int>(step.done * 10) > line.tenths) {
    // A share of 0.42 gives 4, printed as 40 %; a jump there from 0.19 prints that one line and
    // none for the tenths between.
    line.tenths = static_cast<int>(step.done * 10);
    if (line.until_answered) {
      std::fprintf(stderr, "popcount_epochs: %d %s%s%s\n", done, done == 1 ? "round" : "rounds",
                   answered_words(step).c_str(), time_words(line, step).c_str());
    } else {
      std::fprintf(stderr, "popcount_epochs: %d %s, %d %% done, %.0f s left\n", done,
                   done == 1 ? "round" : "rounds", line.tenths * 10, step.left);
    }
  }
  line.looks = step.looks;
  std::fflush(stderr);
}

std::string end_line(const run_result& result, const epoch_times& times) {
  const run_shape& shape = result.facts.shape;
  if (shape.precision <= 0) {
    return "";
  }
  const answer_count& answers = result.answers;
  char words[200];
  if (answers.waiting.empty()) {
    std::snprintf(words, sizeof words, "ran %.0f s: every figure answered within +-%g %%%s",
                  times.seconds, shape.precision * 100,
                  times.ended_by == run_end::answered ? "" : ", at the end of --max-time");
    return words;
  }
  std::snprintf(words, sizeof words,
                "ran %.0f s of --max-time %g (another cycle would not fit): %zu of %zu figures "
                "answered within +-%g %%; waiting for ",
                times.seconds, shape.max_seconds, answers.asked - answers.waiting.size(),
                answers.asked, shape.precision * 100);
  std::string line = words;
  // With 7 waiting of 12 asked, the line says 5 of 12, names five and ends in ", ...".
  for (std::size_t k = 0; k < answers.waiting.size() && k < 5; ++k) {
    line += (k > 0 ? ", " : "") + printable(answers.waiting[k]);
  }
  return line + (answers.waiting.size() > 5 ? ", ..." : "");
}

void clear_progress(const progress_line& line) {
  if (line.terminal && line.width > 0) {
    // An empty text padded to width blanks the line, and the second return puts the cursor at its
    // start.
    std::fprintf(stderr, "\r%*s\r", line.width, "");
    std::fflush(stderr);
  }
}
