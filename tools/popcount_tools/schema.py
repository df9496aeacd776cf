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
(checker), and walked for the words of its problem only where it has one:
a run's file of tens of thousands of entries is checked in a second.

A pattern is ECMA-262's, as the draft has it, not Python's: its $ is the
end of the text, where Python's would also take the place before a final
new line ("popcnt_a\n" would pass for "popcnt_a"), and its . takes no
line's end (\r, U+2028 and U+2029 besides \n)."""

import functools
import json
import math
import os
import re
from typing import Any, Callable, Dict, FrozenSet, List, Optional, Tuple

from .errors import ToolError
from .layout import LAYOUT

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


def is_number(value: Any) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def equal(a: Any, b: Any) -> bool:
    """Equal as JSON values: true is not 1, 1.0 is 1."""
    if is_number(a) and is_number(b):
        return a == b
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(equal(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(equal(a[key], b[key]) for key in a)
    return a == b


def shown(value: Any) -> str:
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 60 else text[:57] + "..."


def at(where: str, key: Any) -> str:
    if isinstance(key, int):
        return f"{where}[{key}]"
    return f"{where}.{key}" if where else str(key)


def resolve(root: Any, reference: str) -> Any:
    if not reference.startswith("#"):
        raise ValueError(f"{reference}: only references within the schema are known")
    schema = root
    for part in reference[1:].split("/")[1:]:
        schema = schema[part.replace("~1", "/").replace("~0", "~")]
    return schema


Walked = Tuple[Optional[Problem], FrozenSet[str]]  # the problem, else the fields evaluated (for unevaluatedProperties)


# What ECMA-262's $ and . mean, written as Python's re reads them.
ECMA = {"$": r"\Z", ".": "[^\n\r\u2028\u2029]"}


@functools.lru_cache(maxsize=None)
def pattern_of(pattern: str) -> "re.Pattern[str]":
    """A schema's pattern as ECMA-262 reads it: $ and . outside a class and
    not escaped given their meaning there."""
    written, k, in_class = [], 0, False
    while k < len(pattern):
        char = pattern[k]
        if char == "\\":
            written.append(pattern[k:k + 2])
            k += 2
            continue
        if char == "[":
            in_class = True
        elif char == "]":
            in_class = False
        written.append(char if in_class else ECMA.get(char, char))
        k += 1
    return re.compile("".join(written))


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


# A schema made into a function that tells, at speed, whether a value keeps
# it: the names of the fields it evaluated (for unevaluatedProperties), or
# None where the value breaks it. It decides as walk does, keyword by
# keyword; it only says no reason, which walk then finds.
Check = Callable[[Any], Optional[FrozenSet[str]]]
NOTHING: FrozenSet[str] = frozenset()
NO_SCHEMAS: FrozenSet[int] = frozenset()
CHECKERS: Dict[int, Tuple[Any, Check]] = {}  # by the schema's identity, the schema kept alive beside it


def checker(schema: Any, root: Any) -> Check:
    key = id(schema)
    if key not in CHECKERS or CHECKERS[key][0] is not schema:
        # A schema that refers to itself meets its own check while it is
        # made: a stand-in until then.
        made: List[Check] = []
        CHECKERS[key] = (schema, lambda value: made[0](value))
        made.append(build(schema, root))
        CHECKERS[key] = (schema, made[0])
    return CHECKERS[key][1]


# Each type's test as of_type has it, at speed: json gives no subclasses.
FAST_TYPES: Dict[str, Callable[[Any], bool]] = {
    "null": lambda value: value is None, "boolean": lambda value: value is True or value is False,
    "integer": lambda value: type(value) is int or (type(value) is float and value.is_integer()),
    "number": lambda value: type(value) in (int, float), "string": lambda value: type(value) is str,
    "array": lambda value: type(value) is list, "object": lambda value: type(value) is dict}


BOUNDS: Tuple[Tuple[str, Callable[[Any, Any], bool]], ...] = (
    ("minimum", lambda v, b: v >= b), ("exclusiveMinimum", lambda v, b: v > b),
    ("maximum", lambda v, b: v <= b), ("exclusiveMaximum", lambda v, b: v < b))


def bounded_by(bound: Any, holds: Callable[[Any, Any], bool]) -> Callable[[Any], bool]:
    return lambda value: not is_number(value) or holds(value, bound) or math.isnan(value)


def simple_check(schema: dict) -> Optional[Callable[[Any], bool]]:
    """simple_problem's verdict alone; None where the schema has none of
    its keywords."""
    tests: List[Callable[[Any], bool]] = []
    if "type" in schema:
        types = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        exact = [FAST_TYPES[name] for name in types]
        tests.append(exact[0] if len(exact) == 1 else lambda value: any(test(value) for test in exact))
    if "const" in schema:
        tests.append(lambda value: equal(value, schema["const"]))
    if "enum" in schema:
        tests.append(lambda value: any(equal(value, each) for each in schema["enum"]))
    for keyword, holds in BOUNDS:
        if keyword in schema:
            tests.append(bounded_by(schema[keyword], holds))
    if "pattern" in schema:
        compiled = pattern_of(schema["pattern"])
        tests.append(lambda value: not isinstance(value, str) or compiled.search(value) is not None)
    if not tests:
        return None
    if len(tests) == 1:
        return tests[0]
    return lambda value: all(test(value) for test in tests)


def static_names(schema: Any, root: Any, within: FrozenSet[int] = NO_SCHEMAS) -> Optional[FrozenSet[str]]:
    """The only fields an object may have under a schema that closes it with
    unevaluatedProperties, where its properties, its references' and its
    allOf's name them all; None where another keyword may take more (or
    the schema refers to itself, within being the schemas on the way)."""
    if not isinstance(schema, dict) or "patternProperties" in schema or "additionalProperties" in schema or \
            "oneOf" in schema or id(schema) in within:
        return None
    names = frozenset(schema.get("properties", {}))
    for sub in ([resolve(root, schema["$ref"])] if "$ref" in schema else []) + schema.get("allOf", []):
        more = static_names(sub, root, within | {id(schema)})
        if more is None:
            return None
        names |= more
    return names


# A list's items under a schema of a type and bounds alone, checked all at
# once: a run's tens of thousands of epochs in a list.
ALL_OF_TYPE: Dict[str, Callable[[List[Any]], bool]] = {
    "number": lambda values: set(map(type, values)) <= {int, float},
    "integer": lambda values: all(map(FAST_TYPES["integer"], values)),
    "boolean": lambda values: set(map(type, values)) <= {bool}}
ALL_BOUNDED: Dict[str, Callable[[List[Any], Any], bool]] = {
    "minimum": lambda values, bound: min(values) >= bound,
    "exclusiveMinimum": lambda values, bound: min(values) > bound,
    "maximum": lambda values, bound: max(values) <= bound,
    "exclusiveMaximum": lambda values, bound: max(values) < bound}


def many_check(schema: Any) -> Optional[Callable[[List[Any]], bool]]:
    """A check of a whole list's items, where the items' schema is a type
    and bounds alone; None where it is more. A NaN, which passes every
    bound (JSON has none), is left to the check of one item."""
    if not isinstance(schema, dict) or not set(schema) <= {"type", *ALL_BOUNDED} or \
            not isinstance(schema.get("type"), str) or schema["type"] not in ALL_OF_TYPE:
        return None
    of_type_alone = ALL_OF_TYPE[schema["type"]]
    bounds = [(ALL_BOUNDED[keyword], bound) for keyword, bound in schema.items() if keyword in ALL_BOUNDED]
    one = simple_check(schema) or (lambda value: True)

    def check(values: List[Any]) -> bool:
        if not of_type_alone(values):
            return False
        if not bounds or not values:
            return True
        if any(map(math.isnan, values)):
            return all(map(one, values))
        return all(test(values, bound) for test, bound in bounds)
    return check


def build(schema: Any, root: Any) -> Check:
    if schema is True:
        return lambda value: NOTHING
    if schema is False:
        return lambda value: None
    simple = simple_check(schema)
    required = tuple(schema.get("required", ()))
    properties = {name: checker(sub, root) for name, sub in schema.get("properties", {}).items()}
    patterns = [(pattern_of(pattern), checker(sub, root)) for pattern, sub in schema.get("patternProperties",
                                                                                         {}).items()]
    additional = schema.get("additionalProperties")
    other = None if additional is None or additional is False else checker(additional, root)
    items = checker(schema["items"], root) if "items" in schema else None
    items_at_once = many_check(resolve(root, schema["items"]["$ref"]) if isinstance(schema.get("items"), dict) and
                               set(schema["items"]) == {"$ref"} else schema.get("items"))
    fewest, most = schema.get("minItems"), schema.get("maxItems")
    subs = [checker(sub, root) for sub in ([resolve(root, schema["$ref"])] if "$ref" in schema else []) +
            schema.get("allOf", [])]
    one_of = [checker(sub, root) for sub in schema.get("oneOf", [])]
    closed = schema.get("unevaluatedProperties") is False
    # Where the schema names every field its object may have, each one
    # present is evaluated: the keys are the answer, once all else holds.
    names = static_names(schema, root) if closed else None
    plain = not patterns and additional is None

    def fields(value: dict) -> Optional[FrozenSet[str]]:
        if plain:
            for name, item in value.items():
                sub = properties.get(name)
                if sub is not None and sub(item) is None:
                    return None
            return NOTHING if names is not None else frozenset(name for name in value if name in properties)
        evaluated = set()
        for name, item in value.items():
            found = [properties[name]] if name in properties else []
            found += [sub for pattern, sub in patterns if pattern.search(name)]
            if not found and additional is not None:
                if other is None:
                    return None
                found = [other]
            for sub in found:
                if sub(item) is None:
                    return None
            if found:
                evaluated.add(name)
        return frozenset(evaluated)

    def check(value: Any) -> Optional[FrozenSet[str]]:
        if simple is not None and not simple(value):
            return None
        evaluated = NOTHING
        is_object = type(value) is dict
        if is_object:
            if names is not None and not value.keys() <= names:
                return None
            for name in required:
                if name not in value:
                    return None
            found = fields(value)
            if found is None:
                return None
            evaluated = found
        elif type(value) is list:
            if (fewest is not None and len(value) < fewest) or (most is not None and len(value) > most):
                return None
            if items_at_once is not None:
                if not items_at_once(value):
                    return None
            elif items is not None:
                for item in value:
                    if items(item) is None:
                        return None
        for sub in subs:
            found = sub(value)
            if found is None:
                return None
            if found and names is None:
                evaluated = evaluated | found
        if one_of:
            fitting = [found for found in (sub(value) for sub in one_of) if found is not None]
            if len(fitting) != 1:
                return None
            evaluated = evaluated | fitting[0]
        if names is not None and is_object:
            return frozenset(value)
        if closed and is_object and not value.keys() <= evaluated:
            return None
        return evaluated

    return check
