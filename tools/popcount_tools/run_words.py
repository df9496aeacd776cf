"""What a run of popcount_epochs says, in the words its text uses: the
answer line, the short cause of an unsteady figure as its table writes it
and the long one, with what would help, as its closing lines say it. The
charts, the page and the exports take their words from here."""

import math
from typing import List, Optional, Tuple

from .epochs_types import Crossover, Ratio, Run
from .trials import of_width
from .verdicts import THRESHOLD
from .wording import plural

# An unsteady figure's cause, as the file states it: its short words (the
# program's table) and why, with what helps.
FEW_EPOCHS = "too few usable epochs"
FEW_BLOCKS = "the fastest state showed in too few blocks"
SLOW_STATE = "slower than the fastest state this machine has shown"
SHORT = {FEW_EPOCHS: "few epochs", FEW_BLOCKS: "few blocks", SLOW_STATE: "slow state",
         "too few blocks with a figure": "few blocks", "the blocks differ": "blocks differ"}


def short(cause: Optional[str]) -> str:
    return "" if cause is None else SHORT.get(cause, cause)


def method_figure(run: Run, field: str, otherwise: float) -> float:
    return run.method.get(field, otherwise)


def why(run: Run, cause: str) -> str:
    """A cause of unsteadiness, said in full for this run, with what would
    help where the run says."""
    if cause == FEW_BLOCKS:
        fewest = int(method_figure(run, "fewest_state_blocks", 6))
        words = (f"fewer than {fewest} of the run's {run.blocks} blocks saw the fastest state, so the blocks that "
                 "did cannot vouch for the figure")
        if run.precision_pct is not None:
            # A run until answered ran until its time was spent.
            words += "; give a longer --max-time, or run when the host is quieter, or on another core"
        elif run.state is not None and run.state.seconds_needed:
            # Up to the next 10 s, as the program's closing line says it.
            seconds = math.ceil(run.state.seconds_needed / 10) * 10
            words += f"; a run of about {seconds} s (--time {seconds}) would see it in half the blocks"
        return words
    if cause == FEW_EPOCHS:
        fewest = int(method_figure(run, "fewest_usable_epochs", 20))
        longer = "give a longer --max-time" if run.precision_pct is not None else "run longer (--time)"
        return (f"fewer than {fewest} usable epochs in the run: too many disturbed, or too few rounds; {longer} "
                "or run on a quieter core")
    if cause == SLOW_STATE:
        margin = method_figure(run, "below_record_margin", 0.1) * 100
        return (f"the calls alone cost over {margin:g} % more than this machine's record of them: the run never "
                "reached the fastest state the machine has shown (a slower host, a busy core; or a record that is "
                "wrong: --no-record runs without it)")
    return cause


def crossover_words(width: int, crossover: Crossover, tie: Optional[int] = None) -> str:
    """As the program's answer says it; tie, the set bits short of the
    crossover on which the two cost the same, where it is sure."""
    clearing, tree = (routine.name for routine in of_width(width))
    sure = "sure" if crossover.sure else "not sure"
    if crossover.sure and tie is not None:
        sure += f"; the same on {plural(tie, 'set bit', 'set bits')}"
    if crossover.set_bits is None:
        return f"{tree} is not cheaper than {clearing} on the value with the most set bits ({sure})"
    return f"{tree} is cheaper from {plural(crossover.set_bits, 'set bit', 'set bits')} on ({sure})"


def answer(run: Run) -> str:
    """The run's answer in one line, as its text begins."""
    return "; ".join(crossover_words(width, crossover, tie_bits(run, width))
                     for width, crossover in sorted(run.crossovers.items()))


def is_tie(ratio: Ratio) -> bool:
    """A steady b/a that cannot tell the two routines apart: its interval
    holds 1, or it lies within compare-runs' threshold of 1 (as the
    program takes a tie)."""
    return ratio.interval is not None and (ratio.interval.low <= 1 <= ratio.interval.high or
                                           abs(ratio.ratio - 1) <= THRESHOLD)


def deciding(run: Run, width: int) -> List[Tuple[Ratio, bool]]:
    """The values whose b/a decides a width's crossover, each with whether
    it lies from the crossover on (the tree must be cheaper there) or has
    the most set bits short of it (where the tree must not be)."""
    crossover = run.crossovers.get(width)
    if crossover is None:
        return []
    ratios = [r for r in run.ratios if r.width == width]
    start = crossover.set_bits
    nearest = max((r.set_bits for r in ratios if start is None or r.set_bits < start), default=None)
    return [(r, start is not None and r.set_bits >= start) for r in ratios
            if (start is not None and r.set_bits >= start) or r.set_bits == nearest]


def tie_bits(run: Run, width: int) -> Optional[int]:
    return next((r.set_bits for r, above in deciding(run, width) if not above and is_tie(r)), None)


def undecided(run: Run, width: int) -> List[Ratio]:
    """The values whose b/a leaves a width's crossover not sure, by the
    program's rule: any unsteady; from the crossover on, a tie or one
    whose interval is not wholly under 1; short of it, one neither a tie
    nor wholly over 1."""
    return [r for r, above in deciding(run, width)
            if r.interval is None or (above and (is_tie(r) or r.interval.high >= 1)) or
            (not above and not is_tie(r) and r.interval.low <= 1)]


def not_sure_words(run: Run, width: int) -> str:
    """Why a width's crossover is not sure, naming the values."""
    words = []
    for r in undecided(run, width):
        if r.interval is None:
            words.append(f"on {r.hex} ({r.set_bits} set bits) b/a is unsteady ({short(r.unsteady)})")
        elif is_tie(r):
            words.append(f"on {r.hex} ({r.set_bits} set bits) b/a {r.interval.low:.4f}-{r.interval.high:.4f} is a "
                         "tie")
        else:
            words.append(f"on {r.hex} ({r.set_bits} set bits) b/a's interval, {r.interval.low:.4f} to "
                         f"{r.interval.high:.4f}, holds 1")
    return "; ".join(words)
