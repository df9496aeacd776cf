"""Where the runs ran, on each platform, from its inputs faked; and the
compiler read from a program's own bytes."""

import json
import os
import unittest

from popcount_tools import bench_process, context, errors

CPUINFO = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) Gold 6148 @ 2.40GHz\n"


def files(contents):
    return lambda path: contents.get(path)


class PlatformFacts(unittest.TestCase):
    def test_linux_from_proc_and_sysfs(self):
        read = files({"/proc/cpuinfo": CPUINFO, "/proc/loadavg": "0.52 0.31 0.20 1/123 4567\n",
                      "/sys/devices/system/cpu/cpu3/cpufreq/scaling_governor": "powersave\n"})
        self.assertEqual(context.linux_facts(3, read), {
            "cpu_model": "Intel(R) Xeon(R) Gold 6148 @ 2.40GHz", "governor": "powersave",
            "load_average": [0.52, 0.31, 0.20]})
        # Another core's governor is not this one's.
        self.assertIsNone(context.linux_facts(0, read)["governor"])

    def test_linux_without_proc_or_sysfs(self):
        self.assertEqual(context.linux_facts(0, files({})),
                         {"cpu_model": None, "governor": None, "load_average": None})
        # An ARM core's /proc/cpuinfo names no model.
        self.assertIsNone(context.linux_facts(0, files({"/proc/cpuinfo": "CPU part\t: 0xd0c\n"}))["cpu_model"])

    def test_macos_from_sysctl(self):
        ask = files({"machdep.cpu.brand_string": "Apple M2", "vm.loadavg": "{ 1.52 1.70 1.81 }"})
        self.assertEqual(context.macos_facts(ask),
                         {"cpu_model": "Apple M2", "governor": None, "load_average": [1.52, 1.70, 1.81]})
        self.assertEqual(context.macos_facts(files({})), {"cpu_model": None, "governor": None, "load_average": None})

    def test_windows_from_its_registry(self):
        name = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics"
        self.assertEqual(context.windows_facts(lambda: name),
                         {"cpu_model": name, "governor": None, "load_average": None})
        self.assertIsNone(context.windows_facts(lambda: None)["cpu_model"])

    def test_platform_names(self):
        self.assertEqual([context.platform_name(s) for s in ("Darwin", "Windows", "FreeBSD")],
                         ["macOS", "Windows", "FreeBSD"])


class Compiler(unittest.TestCase):
    def test_read_from_the_program_s_bytes(self):
        gcc = b"GCC: (Debian 12.2.0-14+deb12u1) 12.2.0"
        clang = b"Debian clang version 14.0.6"
        for name, binary, compiler in [
            ("ELF by GCC", b"\x7fELF\x02\x01\x01\0" * 4 + b"\0" + gcc + b"\0" + gcc + b"\0", gcc),
            # A Clang build carries the GCC runtime's line first.
            ("ELF by Clang", b"\x7fELF\0\0" + gcc + b"\0" + clang + b"\0", clang),
            ("PE by MinGW", b"MZ\x90\0" + b"\0" * 64 + b"GCC: (GNU) 12-win32\0", b"GCC: (GNU) 12-win32"),
            ("Mach-O by Apple clang", b"\xcf\xfa\xed\xfe\0Apple clang version 15.0.0 (clang-1500.3.9.4)\0",
             b"Apple clang version 15.0.0 (clang-1500.3.9.4)"),
            ("none", b"\x7fELF\0GCC version\0clang\0", None),
        ]:
            with self.subTest(name):
                self.assertEqual(context.compiler_of(binary), compiler and compiler.decode())

    @unittest.skipUnless(os.environ.get("POPCOUNT_BENCH"), "POPCOUNT_BENCH names no build")
    def test_read_from_a_real_build(self):
        compiler = context.compiler_of_file(os.environ["POPCOUNT_BENCH"])
        self.assertRegex(compiler or "", r"^GCC: \(.*\) \d|clang version \d")


class Pinning(unittest.TestCase):
    def test_refused_where_the_platform_cannot_pin(self):
        for system, name in [("Darwin", "macOS"), ("Windows", "Windows")]:
            with self.subTest(system):
                with self.assertRaisesRegex(errors.ToolError, f"^--cpu 2: runs can be pinned to a core on Linux only, "
                                                              f"not on {name}; run without --cpu$"):
                    bench_process.check_cpu(2, system)

    def test_a_core_of_this_machine_on_linux(self):
        self.assertEqual(bench_process.check_cpu(0, "Linux"), 0)
        with self.assertRaisesRegex(errors.ToolError, f"this machine has cores 0 to {os.cpu_count() - 1}"):
            bench_process.check_cpu(os.cpu_count(), "Linux")


class Warnings(unittest.TestCase):
    def test_a_governor_that_wanders_and_a_busy_machine_are_said(self):
        governor = ("warning: core 3's frequency governor is 'powersave', not 'performance': figures may wander "
                    "with the clock")
        load = "warning: the load average is 1.00: other work is running and will show in the figures"
        for facts, said in [({"governor": "performance", "load_average": [0.99, 2.0, 2.0]}, []),
                            ({"governor": None, "load_average": None}, []),
                            ({"governor": "powersave", "load_average": [1.0, 0.0, 0.0]}, [governor, load])]:
            with self.subTest(facts=facts):
                self.assertEqual(context.warnings(facts, 3), said)


class ContextFile(unittest.TestCase):
    def test_valid_json_with_nulls_where_facts_are_missing(self):
        facts = context.measure("/bin/true", None, system="Plan 9")
        text = context.json_text(facts)
        self.assertEqual(list(json.loads(text)), ["format", "date", "host", "cpu_model", "logical_cores", "governor",
                                                  "load_average", "kernel", "benchmark", "compiler", "pinned_cpu"])
        self.assertEqual(json.loads(text)["cpu_model"], None)
        facts.update(cpu_model=None, logical_cores=None, load_average=None, host=None)
        self.assertEqual(context.words(facts).splitlines()[:2], [
            "unknown host, unknown CPU, an unknown number of logical cores, governor not shown",
            f"load average not known before the first run, {facts['kernel']}"])


if __name__ == "__main__":
    unittest.main()
