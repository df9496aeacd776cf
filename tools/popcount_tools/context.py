"""Where the runs run: each fact measured on the platform at hand (Linux:
/proc and sysfs; macOS: sysctl; Windows: its registry), None where the
platform, or this machine, has none; context.json's text of them, what of
them will show in the figures, the short form a summary opens with and the
line a chart names its runs by; and a folder's context.json read back,
checked against its schema, for the charts."""

import datetime
import json
import os
import platform
import re
import subprocess
import sys
from typing import Callable, Dict, List, Optional, Sequence

from . import inputs, run_files, schema
from .errors import ToolError
from .names import printable
from .outputs import STDIO

Reader = Callable[[str], Optional[str]]


def read_text(path: str) -> Optional[str]:
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return None


def sysctl(name: str) -> Optional[str]:
    try:
        done = subprocess.run(["sysctl", "-n", name], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else None


def registry_cpu_name() -> Optional[str]:
    if sys.platform != "win32":
        return None
    try:
        import winreg
        with winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, r"HARDWARE\DESCRIPTION\System\CentralProcessor\0") as key:
            return str(winreg.QueryValueEx(key, "ProcessorNameString")[0]).strip() or None
    except (ImportError, OSError):
        return None


def load_numbers(text: Optional[str]) -> Optional[List[float]]:
    """The three load averages from /proc/loadavg or sysctl's vm.loadavg."""
    numbers = re.findall(r"\d+\.\d+", text or "")
    return [float(n) for n in numbers[:3]] if len(numbers) >= 3 else None


def linux_facts(core: int, read: Reader = read_text) -> Dict:
    cpuinfo = read("/proc/cpuinfo") or ""
    model = re.search(r"^model name\s*:\s*(.+)$", cpuinfo, re.MULTILINE)
    governor = read(f"/sys/devices/system/cpu/cpu{core}/cpufreq/scaling_governor")
    return {
        "cpu_model": model.group(1).strip() if model else None,
        "governor": governor.strip() if governor and governor.strip() else None,
        "load_average": load_numbers(read("/proc/loadavg")),
    }


def macos_facts(ask: Reader = sysctl) -> Dict:
    return {"cpu_model": ask("machdep.cpu.brand_string"), "governor": None,
            "load_average": load_numbers(ask("vm.loadavg"))}


def windows_facts(cpu_name: Callable[[], Optional[str]] = registry_cpu_name) -> Dict:
    return {"cpu_model": cpu_name(), "governor": None, "load_average": None}


def platform_name(system: Optional[str] = None) -> str:
    system = system or platform.system()
    return {"Darwin": "macOS"}.get(system, system or "this system")


COMPILER_LINE = re.compile(rb"GCC: \([ -~]*\) [ -~]+|[ -~]*clang version [ -~]+")


def compiler_of(binary: bytes) -> Optional[str]:
    """The compiler that built a program, from the version string it leaves
    in it (ELF's .comment, PE's .rdata, Mach-O's __cstring). A Clang build
    also carries the GCC runtime's line, so Clang's own comes first."""
    lines = [match.group().decode("ascii") for match in COMPILER_LINE.finditer(binary)]
    clang = [line for line in lines if "clang version" in line]
    return clang[0] if clang else lines[0] if lines else None


def compiler_of_file(path: str) -> Optional[str]:
    try:
        with open(path, "rb") as file:
            return compiler_of(file.read())
    except OSError:
        return None


def measure(bench: str, cpu: Optional[int], system: Optional[str] = None) -> Dict:
    """context.json's facts, in its order."""
    system = system or platform.system()
    if system == "Linux":
        facts = linux_facts(cpu or 0)
    elif system == "Darwin":
        facts = macos_facts()
    elif system == "Windows":
        facts = windows_facts()
    else:
        facts = {"cpu_model": None, "governor": None, "load_average": None}
    if facts["load_average"] is None and system != "Linux" and hasattr(os, "getloadavg"):
        try:
            facts["load_average"] = [round(n, 2) for n in os.getloadavg()]
        except OSError:
            pass
    return {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "host": platform.node() or None,
        "cpu_model": facts["cpu_model"],
        "logical_cores": os.cpu_count(),
        "governor": facts["governor"],
        "load_average": facts["load_average"],
        "kernel": f"{platform.system()} {platform.release()}".strip() or None,
        "benchmark": printable(bench),
        "compiler": compiler_of_file(bench),
        "pinned_cpu": cpu,
    }


FORMAT = 1  # of context.json; docs/formats.md defines every field


def json_text(facts: dict) -> str:
    """context.json's text."""
    return json.dumps({"format": FORMAT, **facts}, indent=2) + "\n"


def warnings(facts: dict, core: int) -> List[str]:
    """What in the machine's state will show in the figures."""
    found = []
    governor, load = facts["governor"], facts["load_average"]
    if governor and governor != "performance":
        found.append(f"warning: core {core}'s frequency governor is '{governor}', not 'performance': "
                     "figures may wander with the clock")
    if load and load[0] >= 1:
        found.append(f"warning: the load average is {load[0]:.2f}: other work is running and will show in the "
                     "figures")
    return found


def words(context: Dict) -> str:
    """The context as the summary opens with it: three lines."""
    cores = context["logical_cores"]
    load = context["load_average"]
    pinned = "not pinned" if context["pinned_cpu"] is None else f"pinned to core {context['pinned_cpu']}"
    shown = {name: printable(value) if isinstance(value, str) else value for name, value in context.items()}
    return (f"{shown['host'] or 'unknown host'}, {shown['cpu_model'] or 'unknown CPU'}, "
            f"{'an unknown number of' if cores is None else cores} logical cores, "
            f"governor {shown['governor'] or 'not shown'}\n"
            f"load average {'not known' if load is None else ' '.join(f'{n:.2f}' for n in load)} before the first "
            f"run, {shown['kernel'] or 'unknown kernel'}\n"
            f"{shown['benchmark']}, built by {shown['compiler'] or 'an unknown compiler'}, {pinned}\n")


def line(context: Dict) -> str:
    """The context on one line, as a chart names its runs: the machine, the
    compiler and the date."""
    machine = context["cpu_model"] or "an unknown CPU"
    if context["logical_cores"]:
        machine += f" ({context['logical_cores']} logical cores)"
    if context["kernel"]:
        machine += f", {context['kernel']}"
    parts = [machine, context["compiler"] or "an unknown compiler", str(context["date"]).replace("T", " ", 1)]
    if context["pinned_cpu"] is not None:
        parts.append(f"pinned to core {context['pinned_cpu']}")
    return "; ".join(parts)


CONTEXT_BYTES = 64 * 1024  # far more than its dozen fields take


def beside(paths: Sequence[str], seen: inputs.Seen) -> Optional[Dict]:
    """The context.json of the one folder that holds all the reports named
    (or that one folder itself), checked against its schema before any of it
    is used; None where there is none, or the reports are not of one folder.
    seen, the files read so far, as inputs.read_inputs fills it."""
    if not paths or STDIO in paths:
        return None
    folders = {path if os.path.isdir(path) else os.path.dirname(path) for path in paths}
    if len(folders) != 1:
        return None
    path = os.path.join(folders.pop(), "context.json")
    if not os.path.isfile(path):
        return None
    for data, name in inputs.read_inputs([path], lambda head: (CONTEXT_BYTES, "context.json"), what="context.json",
                                         seen=seen):
        try:
            document = run_files.parse(data, name)
        except run_files.RunError as error:
            raise ToolError(str(error).replace("a JSON file of runs", "a context.json"))
        problem = schema.first_problem(document, schema.load("context"))
        if problem:
            raise ToolError(f"{name}: {problem[0] or 'the file'}: {problem[1]} (as a context.json)")
        return document
    return None
