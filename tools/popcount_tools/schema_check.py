"""A JSON Schema (schema) made into a function that tells, at speed,
whether a value keeps it, so that a run's file of tens of thousands of
entries is checked in a second; and what the keywords mean that both the
check and schema's walk for the words of a problem read alike: a number,
equality of JSON values, a reference within the schema and ECMA-262's
pattern."""

import functools
import math
import re
from typing import Any, Callable, Dict, FrozenSet, List, NamedTuple, Optional, Tuple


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


def resolve(root: Any, reference: str) -> Any:
    if not reference.startswith("#"):
        raise ValueError(f"{reference}: only references within the schema are known")
    schema = root
    for part in reference[1:].split("/")[1:]:
        schema = schema[part.replace("~1", "/").replace("~0", "~")]
    return schema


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


def fields_of(properties: Dict[str, Check], patterns: List[Tuple["re.Pattern[str]", Check]], additional: Any,
              other: Optional[Check], names: Optional[FrozenSet[str]]) -> Callable[[dict], Optional[FrozenSet[str]]]:
    """The check of an object's fields against properties, patterns and
    additionalProperties: the fields evaluated, or None where one breaks
    its schema."""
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
    return fields


class Parts(NamedTuple):
    """What a schema's check is made of, each keyword made ready."""
    simple: Optional[Callable[[Any], bool]]
    required: Tuple[str, ...]
    names: Optional[FrozenSet[str]]  # every field its object may have, where the schema names them all
    closed: bool  # unevaluatedProperties false
    fields: Callable[[dict], Optional[FrozenSet[str]]]
    fewest: Optional[int]
    most: Optional[int]
    items: Optional[Check]
    items_at_once: Optional[Callable[[List[Any]], bool]]
    subs: List[Check]  # $ref and allOf
    one_of: List[Check]


def check_of(parts: Parts) -> Check:
    """The check of a schema made of its parts."""
    simple, required, names, closed, fields, fewest, most, items, items_at_once, subs, one_of = parts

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


def build(schema: Any, root: Any) -> Check:
    if schema is True:
        return lambda value: NOTHING
    if schema is False:
        return lambda value: None
    properties = {name: checker(sub, root) for name, sub in schema.get("properties", {}).items()}
    patterns = [(pattern_of(pattern), checker(sub, root)) for pattern, sub in schema.get("patternProperties",
                                                                                         {}).items()]
    additional = schema.get("additionalProperties")
    other = None if additional is None or additional is False else checker(additional, root)
    items_at_once = many_check(resolve(root, schema["items"]["$ref"]) if isinstance(schema.get("items"), dict) and
                               set(schema["items"]) == {"$ref"} else schema.get("items"))
    closed = schema.get("unevaluatedProperties") is False
    # Where the schema names every field its object may have, each one
    # present is evaluated: the keys are the answer, once all else holds.
    names = static_names(schema, root) if closed else None
    return check_of(Parts(
        simple_check(schema), tuple(schema.get("required", ())), names, closed,
        fields_of(properties, patterns, additional, other, names), schema.get("minItems"), schema.get("maxItems"),
        checker(schema["items"], root) if "items" in schema else None, items_at_once,
        [checker(sub, root) for sub in ([resolve(root, schema["$ref"])] if "$ref" in schema else []) +
         schema.get("allOf", [])],
        [checker(sub, root) for sub in schema.get("oneOf", [])]))
