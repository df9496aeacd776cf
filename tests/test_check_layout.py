"""The layout check's rules (check_layout.py), each on a source of its own:
which C++ blocks are functions and where each begins and ends, whatever
literals and comments hold, Python's functions, and the limits it fails
on, named."""

import os
import tempfile
import unittest

import check_layout

# Sources whose braces, quotes and heads could mislead a reader that only
# counted braces, and the functions in them: (name, first line, last line).
CPP_CASES = [
    ("a function at namespace level", "int f(int x) {\n  return x;\n}\n", [("f", 1, 3)]),
    ("its template and attribute heads begin it",
     "template <class Word, int (*Routine)(Word)>\n[[nodiscard]] int g(Word x) {\n  return Routine(x);\n}\n",
     [("g", 1, 4)]),
    ("braces in strings, characters, raw strings and comments",
     'int f() {\n  const char* a = "{";  // }\n  char b = \'}\';\n  /* { */\n'
     '  const char* c = R"x(})" {)x";\n  return 0;\n}\n', [("f", 1, 7)]),
    ("a digit separator is no character's quote", "void f() {\n  wait(1'000);\n}\nvoid g() {\n}\n",
     [("f", 1, 3), ("g", 4, 5)]),
    ("a preprocessor line's braces are not code", "#define OPEN {\nvoid f() {\n#if X\n#endif\n}\n",
     [("f", 2, 5)]),
    ("functions in a namespace and in extern \"C\"",
     'namespace {\nvoid f() {}\n}  // namespace\nextern "C" {\nint g(void) { return 0; }\n}\n',
     [("f", 2, 2), ("g", 5, 5)]),
    ("a class's member functions, not the class", "struct s {\n  int x = 0;\n  ~s() {\n    x = 1;\n  }\n};\n",
     [("s", 3, 5)]),
    ("an enum or a table is no function",
     "enum class e : int { a, b };\nconstexpr int table[] = {1, 2};\nstruct t {\n  int y{2};\n};\n", []),
    ("a lambda within a function is the function's",
     "int f() {\n  const auto g = [](int x) {\n    return x;\n  };\n  return g(1);\n}\n", [("f", 1, 6)]),
    ("a lambda given a name at namespace level is a function",
     "const auto g = [](int x) {\n  return x;\n};\n", [("g", 1, 3)]),
    ("a trailing return type", "auto f() -> int {\n  return 1;\n}\n", [("f", 1, 3)]),
]


class CppFunctions(unittest.TestCase):
    def test_finds_each_function_from_its_head_to_its_closing_brace(self):
        for name, source, functions in CPP_CASES:
            with self.subTest(name):
                found = [(f.name, f.first, f.last) for f in check_layout.cpp_functions(source)]
                self.assertEqual(found, functions)

    def test_a_source_whose_braces_do_not_pair_cannot_be_read(self):
        for source in ("void f() {\n", "}\n", "void f( {\n}\n"):
            with self.subTest(source=source):
                with self.assertRaises(check_layout.Unreadable):
                    check_layout.cpp_functions(source)


class PythonFunctions(unittest.TestCase):
    def test_counts_methods_and_nested_functions_each_from_def_to_their_last_line(self):
        source = "class A:\n    def f(self):\n        def g():\n            return 1\n        return g()\n"
        found = sorted((f.name, f.first, f.last) for f in check_layout.python_functions(source))
        self.assertEqual(found, [("f", 2, 5), ("g", 3, 4)])


class Limits(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "bench", "epochs"))
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                    file.write(text)
            return check_layout.long_parts(root)

    def test_fails_on_a_file_or_a_function_over_its_limit_and_names_it(self):
        most = check_layout.MOST_FUNCTION_LINES
        body = "".join(f"  x += {k};\n" for k in range(most - 2))
        cases = [
            ({"bench/a.cpp": "void f() {\n" + body + "}\n"}, []),
            ({"bench/a.cpp": "void f() {\n" + body + "  x += 1;\n}\n"},
             [f"bench/a.cpp:1: f is {most + 1} lines, over {most}"]),
            ({"tools/b.py": "def g():\n" + "    x = 1\n" * most},
             [f"tools/b.py:1: g is {most + 1} lines, over {most}"]),
            ({"tools/run-it": "#!/usr/bin/env python3\ndef g():\n" + "    x = 1\n" * most},
             [f"tools/run-it:2: g is {most + 1} lines, over {most}"]),
            ({"popcount/c.h": "// a line\n" * (check_layout.MOST_FILE_LINES + 1)},
             [f"popcount/c.h: {check_layout.MOST_FILE_LINES + 1} lines, over {check_layout.MOST_FILE_LINES}"]),
            ({"tests/d.cpp": "// a line\n" * 1000, "docs/e.py": "def g():\n" + "    x = 1\n" * most}, []),
            ({"bench/f.cpp": "void f() {\n"}, ["bench/f.cpp: cannot be read for its functions: its braces or "
                                               "parentheses do not pair"]),
        ]
        for files, faults in cases:
            with self.subTest(files=sorted(files)):
                self.assertEqual(self.faults(files), faults)


if __name__ == "__main__":
    unittest.main()
