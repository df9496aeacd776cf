"""JSON files checked against their JSON Schemas, the ones in docs/formats,
before a tool takes a figure from them: a validator of the keywords those
schemas use (draft 2020-12), so that the tools need nothing beyond the
standard library and the files' shape is written in one place.

The keywords: type, const, enum, minimum, maximum, exclusiveMinimum,
exclusiveMaximum, pattern, required, properties, patternProperties,
additionalProperties, items, minItems, maxItems, $ref (within the schema),
allOf, oneOf and unevaluatedProperties; format is an annotation, as the
draft has it, and title and $schema say nothing to check. A schema that
uses any other keyword is refused, so that none is passed over unseen.
A document is first checked at speed, by the schema made into a function
(schema_check), and walked for the words of its problem only where it has one:
a run's file of tens of thousands of entries is checked in a second.

A pattern is ECMA-262's, as the draft has it, not Python's: its $ is the
end of the text, where Python's would also take the place before a final
new line ("popcnt_a\n" would pass for "popcnt_a"), and its . takes no
line's end (\r, U+2028 and U+2029 besides \n)."""

import functools
import json
import math
import os
from typing import Any, FrozenSet, List, Optional, Tuple

from .errors import ToolError
from .layout import LAYOUT
from .schema_check import checker, equal, is_number, pattern_of, resolve

FORMATS = LAYOUT.formats

KNOWN = frozenset(("$schema", "$defs", "title", "format", "type", "const", "enum", "minimum", "maximum",
                   "exclusiveMinimum", "exclusiveMaximum", "pattern", "required", "properties",
                   "patternProperties", "additionalProperties", "items", "minItems", "maxItems", "$ref", "allOf",
                   "oneOf", "unevaluatedProperties"))

Problem = Tuple[str, str]  # where in the file (a path such as benchmarks[3].real_time), and what is wrong


@functools.lru_cache(maxsize=None)
def load(name: str) -> Any:
    """docs/formats/NAME.schema.json."""
    path = os.path.join(FORMATS, f"{name}.schema.json")
    try:
        with open(path, encoding="utf-8") as file:
            schema = json.load(file)
    except OSError as error:
        raise ToolError(f"{os.path.normpath(path)}: cannot read the format's schema: {error.strerror or error}")
    unknown = sorted(set(keywords(schema)) - KNOWN)
    if unknown:
        raise ValueError(f"{name}.schema.json uses {', '.join(unknown)}, which this validator does not know")
    return schema


def keywords(schema: Any):
    """Every keyword a schema uses, at any depth."""
    if isinstance(schema, dict):
        for key, sub in schema.items():
            yield key
            if key in ("properties", "patternProperties", "$defs"):
                for each in sub.values():
                    yield from keywords(each)
            elif key in ("allOf", "oneOf"):
                for each in sub:
                    yield from keywords(each)
            elif key in ("items", "additionalProperties", "unevaluatedProperties"):
                yield from keywords(sub)


def first_problem(document: Any, schema: Any) -> Optional[Problem]:
    """Where document first breaks schema, and how; None where it keeps it."""
    return problem_at(document, schema, schema, "")


def problem_at(value: Any, schema: Any, root: Any, where: str) -> Optional[Problem]:
    """The same for a part of a document at where, against a part of the
    schema root: checked at speed first, and walked for the words of its
    problem only where it has one."""
    if checker(schema, root)(value) is not None:
        return None
    return walk(value, schema, root, where)[0]


TYPE_WORDS = {"object": "an object", "array": "a list", "string": "a string", "integer": "a whole number",
              "number": "a number", "boolean": "true or false", "null": "null"}


def kind(value: Any) -> str:
    for name in ("null", "boolean", "integer", "number", "string", "array", "object"):
        if of_type(value, name):
            return TYPE_WORDS[name]
    return type(value).__name__


def of_type(value: Any, name: str) -> bool:
    if name == "null":
        return value is None
    if name == "boolean":
        return isinstance(value, bool)
    if name == "integer":
        return is_number(value) and (isinstance(value, int) or value.is_integer())
    if name == "number":
        return is_number(value)
    return isinstance(value, {"string": str, "array": list, "object": dict}[name])


def shown(value: Any) -> str:
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 60 else text[:57] + "..."


def at(where: str, key: Any) -> str:
    if isinstance(key, int):
        return f"{where}[{key}]"
    return f"{where}.{key}" if where else str(key)


Walked = Tuple[Optional[Problem], FrozenSet[str]]  # the problem, else the fields evaluated (for unevaluatedProperties)


def walk(value: Any, schema: Any, root: Any, where: str) -> Walked:
    if schema is True:
        return None, frozenset()
    if schema is False:
        return (where, "nothing is allowed here"), frozenset()
    problem = simple_problem(value, schema, where)
    if problem:
        return problem, frozenset()
    evaluated: FrozenSet[str] = frozenset()
    if isinstance(value, dict):
        problem, evaluated = object_problem(value, schema, root, where)
        if problem:
            return problem, frozenset()
    if isinstance(value, list):
        problem = list_problem(value, schema, root, where)
        if problem:
            return problem, frozenset()
    for sub in ([resolve(root, schema["$ref"])] if "$ref" in schema else []) + schema.get("allOf", []):
        problem, names = walk(value, sub, root, where)
        if problem:
            return problem, frozenset()
        evaluated |= names
    if "oneOf" in schema:
        walked = [walk(value, sub, root, where) for sub in schema["oneOf"]]
        fitting = [names for problem, names in walked if problem is None]
        if not fitting:
            # The form it comes nearest to: the one it breaks deepest in.
            return max((problem for problem, _ in walked if problem), key=lambda p: len(p[0])), frozenset()
        if len(fitting) > 1:
            return (where, "fits more than one of the forms it may take"), frozenset()
        evaluated |= fitting[0]
    if schema.get("unevaluatedProperties") is False and isinstance(value, dict):
        extra = sorted(set(value) - evaluated)
        if extra:
            return (at(where, extra[0]), "not a field this format has"), frozenset()
    return None, evaluated


def simple_problem(value: Any, schema: dict, where: str) -> Optional[Problem]:
    """What the value breaks of the keywords that look at it alone."""
    if "type" in schema:
        types = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(of_type(value, name) for name in types):
            return where, f"expected {' or '.join(TYPE_WORDS[name] for name in types)}, found {kind(value)}"
    if "const" in schema and not equal(value, schema["const"]):
        return where, f"expected {shown(schema['const'])}, found {shown(value)}"
    if "enum" in schema and not any(equal(value, each) for each in schema["enum"]):
        return where, f"expected one of {', '.join(map(shown, schema['enum']))}, found {shown(value)}"
    if is_number(value):
        bounds = (("minimum", lambda v, b: v >= b, "under its least"),
                  ("exclusiveMinimum", lambda v, b: v > b, "not over its bound"),
                  ("maximum", lambda v, b: v <= b, "over its most"),
                  ("exclusiveMaximum", lambda v, b: v < b, "not under its bound"))
        for keyword, holds, words in bounds:
            if keyword in schema and not holds(value, schema[keyword]) and not math.isnan(value):
                return where, f"{shown(value)} is {words}, {shown(schema[keyword])}"
    if isinstance(value, str) and "pattern" in schema and not pattern_of(schema["pattern"]).search(value):
        return where, f"{shown(value)} is not of the form {schema['pattern']}"
    return None


def object_problem(value: dict, schema: dict, root: Any, where: str) -> Walked:
    for name in schema.get("required", []):
        if name not in value:
            return (where, f"has no {name}"), frozenset()
    properties = schema.get("properties", {})
    patterns = schema.get("patternProperties", {})
    evaluated = set()
    for name, item in value.items():
        subs = [properties[name]] if name in properties else []
        subs += [sub for pattern, sub in patterns.items() if pattern_of(pattern).search(name)]
        if not subs and "additionalProperties" in schema:
            if schema["additionalProperties"] is False:
                return (at(where, name), "not a field this format has"), frozenset()
            subs = [schema["additionalProperties"]]
        for sub in subs:
            problem, _ = walk(item, sub, root, at(where, name))
            if problem:
                return problem, frozenset()
        if subs:
            evaluated.add(name)
    return None, frozenset(evaluated)


def list_problem(value: List[Any], schema: dict, root: Any, where: str) -> Optional[Problem]:
    if "minItems" in schema and len(value) < schema["minItems"]:
        return where, f"{len(value)} entries, where there are {schema['minItems']} at the least"
    if "maxItems" in schema and len(value) > schema["maxItems"]:
        return where, f"{len(value)} entries, where there are {schema['maxItems']} at the most"
    if "items" in schema:
        for index, item in enumerate(value):
            problem, _ = walk(item, schema["items"], root, at(where, index))
            if problem:
                return problem
    return None
