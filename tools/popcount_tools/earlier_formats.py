"""The formats of popcount_epochs' files that the tools read in full: the
one the program writes, by its schema in docs/formats, and the earlier
ones, each read by that schema less the fields added since and with the
names some fields had then, so that the shape of every format is written
in one place."""

import copy
import functools
from typing import Any, Dict, NamedTuple, Tuple

from . import ending, schema

Path = Tuple[str, ...]  # an object of the file, by the fields that lead to it


class Formats(NamedTuple):
    schema: str  # docs/formats/NAME.schema.json, of the format written now
    added_to: Path  # the object every field below was added to
    added: Dict[int, Tuple[str, ...]]  # by format, the fields it added
    renamed: Dict[int, Dict[Path, Dict[str, str]]]  # by format, per object, each field's name now and then
    oldest: int


EPOCHS = Formats("epochs", ("context", "popcount_epochs"), {4: ("seed",), 5: ending.FIELDS},
                 {3: {("context", "popcount_epochs", "method"): {"state_confidence": "confidence"}}}, 3)
VERSUS = Formats("versus", (), {4: ending.FIELDS}, {}, 3)
BY_SCHEMA = {formats.schema: formats for formats in (EPOCHS, VERSUS)}


def newest(formats: Formats) -> int:
    return int(schema.load(formats.schema)["properties"]["format"]["const"])


def readable(formats: Formats, oldest: int = 0) -> Tuple[int, ...]:
    """The formats read, the newest first, none older than oldest (where a
    reader takes fewer than all)."""
    return tuple(range(newest(formats), max(oldest, formats.oldest) - 1, -1))


def known_words(forms: Tuple[int, ...]) -> str:
    later = f", {', '.join(map(str, forms[1:]))} without the fields added since" if len(forms) > 1 else ""
    return f"format {forms[0]}{later}"


def lacking(formats: Formats, form: int) -> Tuple[str, ...]:
    """The fields a format has not: those the later ones added."""
    return tuple(field for later, fields in sorted(formats.added.items()) if later > form for field in fields)


def names_then(formats: Formats, form: int, path: Path) -> Dict[str, str]:
    """The fields of the object at path a format named otherwise: by their
    name now, the one it gave them."""
    return formats.renamed.get(form, {}).get(path, {})


def object_at(rules: dict, path: Path) -> dict:
    for field in path:
        rules = rules["properties"][field]
    return rules


@functools.lru_cache(maxsize=None)
def rules_of(name: str, form: int) -> dict:
    """The schema of a format of the file docs/formats/NAME.schema.json
    describes."""
    formats, rules = BY_SCHEMA[name], schema.load(name)
    if form not in readable(formats):
        raise ValueError(f"{name}: format {form} is not one the tools read")
    if form == newest(formats):
        return rules
    earlier = copy.deepcopy(rules)
    earlier["properties"]["format"] = {"const": form}
    ours, gone = object_at(earlier, formats.added_to), lacking(formats, form)
    ours["required"] = [field for field in ours["required"] if field not in gone]
    ours["properties"] = {field: rule for field, rule in ours["properties"].items() if field not in gone}
    for path, names in formats.renamed.get(form, {}).items():
        renamed = object_at(earlier, path)
        renamed["required"] = [names.get(field, field) for field in renamed["required"]]
        renamed["properties"] = {names.get(field, field): rule for field, rule in renamed["properties"].items()}
    return earlier


def rules_for(name: str, document: Any) -> dict:
    """The schema of the format a file states, where it is one read; else
    the newest's, which refuses it by its number."""
    form = document.get("format") if isinstance(document, dict) else None
    if form in readable(BY_SCHEMA[name]):
        return rules_of(name, form)
    return schema.load(name)
