/*
 * Puts a finished run on the page. print_run chooses the layout by whether the result holds a
 * comparison of two builds, has it append to one string, passes that string through fitted and
 * writes it out once. The other functions here supply words, or append lines, for that string, so
 * they can write long lines without minding the width.
 */
#include "bench/epochs/outputs/text.h"

#include "bench/epochs/outputs/text_layout.h"
#include "bench/epochs/outputs/text_parts.h"
#include "bench/epochs/system/evidence.h"

const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

namespace {

// Why a figure is unsteady, in a word or two for its row.
const char* cause_word(unsteady_cause cause) {
  // none, and a value outside the enumeration, end at the empty string below, so the caller gets
  // text it can append and not a null pointer.
  switch (cause) {
    case unsteady_cause::few_epochs:
      return "few epochs";
    case unsteady_cause::few_state_blocks:
    case unsteady_cause::few_blocks:
      return "few blocks";
    case unsteady_cause::below_record:
      return "slow state";
    case unsteady_cause::blocks_differ:
      return "blocks differ";
    case unsteady_cause::none:
      break;
  }
  return "";
}

}  // namespace

std::string range_text(const run_figure& figure, int digits, bool named) {
  // This test comes first because the range of an unsteady figure must not be printed as an
  // interval.
  if (!steady(figure)) {
    return named ? std::string("unsteady: ") + cause_word(figure.unsteady) : "unsteady";
  }
  char range[48];
  std::snprintf(range, sizeof range, "%.*f-%.*f", digits, figure.range.low, digits,
                figure.range.high);
  return range;
}

std::string coverage_words(double least) {
  // A coverage is a fraction, 1 at most, which leaves larger values free to mean that no interval
  // exists; 0.95 prints as "at least 95.0 %".
  if (least > 1) {
    return "none here: every figure is unsteady";
  }
  char words[48];
  std::snprintf(words, sizeof words, "at least %.1f %%", least * 100);
  return words;
}

void print_disturbed(std::string& out, std::size_t disturbed, std::size_t epochs) {
  // With no epochs the share is given as 0, which avoids dividing by zero; 3 of 200 prints as 1.5
  // %.
  put(out, "disturbed, and left out: %zu of %zu epochs (%.1f %%), by the evidence of %s\n",
      disturbed, epochs,
      epochs > 0 ? 100.0 * static_cast<double>(disturbed) / static_cast<double>(epochs) : 0.0,
      evidence_kinds());
}

void print_schedule(std::string& out, std::uint64_t seed) {
  put(out, "the order of the rounds and the placements drawn from --seed %llu\n",
      static_cast<unsigned long long>(seed));
}

void print_length(std::string& out, const run_result& result, run_end ended_by) {
  const run_shape& shape = result.facts.shape;
  if (shape.precision <= 0) {
    return;
  }
  const answer_count& answers = result.answers;
  // Both counts are unsigned, so the waiting figures must be among those asked, or the difference
  // would wrap round.
  const std::size_t answered = answers.asked - answers.waiting.size();
  if (ended_by == run_end::answered) {
    put(out,
        "it ran until every figure was answered within +-%g %%, of at most %g s (--max-time)\n",
        shape.precision * 100, shape.max_seconds);
  } else {
    put(out,
        "it ran until its time, --max-time %g, was spent: %zu of %zu figures answered within "
        "+-%g %%\n",
        shape.max_seconds, answered, answers.asked, shape.precision * 100);
  }
}

void print_run(std::FILE* out, const std::vector<slot>& slots, const epoch_times& times,
               const run_result& result, std::size_t width) {
  std::string text;
  // print_two_builds reads the comparison without testing for it again; this branch is its guard.
  if (result.versus) {
    print_two_builds(text, slots, times, result, width);
  } else {
    print_one_build(text, slots, times, result, width);
  }
  // fitted has to come last and see the whole text, since it also takes off the marks put_table
  // leaves.
  std::fputs(fitted(text, width).c_str(), out);
}
