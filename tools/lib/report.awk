# The one reader of popcount_bench reports, for every tool in tools/: each
# report exactly as the program writes it, with LF or CR LF line ends, its
# 38 lines checked one by one and its Shift-JIS headers compared as bytes.
# A report that no sound program writes is refused too: a count that is not
# the number of ones in its bits, trials out of the program's own order of
# values, line ends of two kinds in one report or in one set of reports.
# Run with LC_ALL=C. One run of awk may read several reports.
#
# On its own (awk -f report.awk REPORT...) it only checks. A tool puts its
# own program after it (awk -f report.awk -f tool.awk REPORT...), whose
# rules see on every line of a report:
#   report         the number of the report being read, from 1
#   report_name    its name in messages
#   report_crlf[n] 1 where report n's lines end in CR LF
#   masked         the line without its CR, and on a trial line with its
#                  seconds as SECONDS, so that reports can be compared
# and on a trial line also routine, bits (the digits), set_bits, seconds
# (a number) and seconds_field (the text, as in ":%7.4f sec"). The tool's
# END rule must do nothing where report_failed is set.
#
# Settings (-v): tool, the name that starts each message; stdin_copy, a
# file that holds what came on standard input, named so in messages; name,
# the name of the one report read, for messages.

function report_fail(line, message) {
  printf "%s: %s: line %d: %s\n", tool, report_name, line, message > "/dev/stderr"
  report_failed = 1
  exit 1
}

function report_start(file) {
  ++report
  report_name = name != "" ? name : file == stdin_copy ? "standard input" : file
  report_lines = 0
}

function report_finish() {
  if (report_lines < 38) report_fail(report_lines + 1, "the report stops here, short of its 38 lines")
}

# A file that gives no line never reaches a rule: those met before FILENAME
# (or before the end) are empty reports.
function report_skip_empty_files(until_file) {
  while (report_next_arg < ARGC && ARGV[report_next_arg] != until_file) {
    report_start(ARGV[report_next_arg++])
    report_finish()
  }
}

function hex_of(digits, hex, i) {
  hex = "0x"
  for (i = 1; i <= length(digits); i += 4) {
    hex = hex substr("0123456789abcdef", 1 + 8 * substr(digits, i, 1) + 4 * substr(digits, i + 1, 1) + \
                     2 * substr(digits, i + 2, 1) + substr(digits, i + 3, 1), 1)
  }
  return hex
}

function bits_of(hex, bits, i) {
  for (i = 1; i <= length(hex); ++i) bits = bits report_nibble_bits[substr(hex, i, 1)]
  return bits
}

# A trial line of expected_routine on the program's value number value (its
# table is as fixed as its headers), whose count must be the number of ones
# in its bits: any other line is not one the program writes.
function report_trial(expected_routine, width, value, field, ones, expected_bits) {
  if (split($0, field, ":") != 4 || field[1] != expected_routine || field[2] !~ /^[01]+$/ ||
      length(field[2]) != width || field[3] !~ /^[ 0-9][0-9]$/ ||
      field[4] !~ /^ *[0-9]+\.[0-9][0-9][0-9][0-9] sec$/)
    report_fail(FNR, "expected a " expected_routine " trial line, found \"" $0 "\"")
  expected_bits = bits_of(width == 32 ? report_values32[value] : report_values64[value])
  if (field[2] != expected_bits)
    report_fail(FNR, "expected the trial on " hex_of(expected_bits) ", the program's value " value " of its " width \
                "-bit table, found one on " hex_of(field[2]))
  ones = field[2]
  ones = gsub(/1/, "", ones)
  if (field[3] + 0 != ones)
    report_fail(FNR, "the count " (field[3] + 0) " is not the number of ones in the bits, " ones \
                ": the report of a faulty routine")
  routine = field[1]
  bits = field[2]
  set_bits = field[3] + 0
  seconds_field = field[4]
  seconds = field[4] + 0
  masked = field[1] ":" field[2] ":" field[3] ":SECONDS sec"
}

BEGIN {
  if (tool == "") tool = "report"
  report_next_arg = 1
  split("0000 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110 1111", report_nibbles, " ")
  for (report_i = 1; report_i <= 16; ++report_i)
    report_nibble_bits[substr("0123456789abcdef", report_i, 1)] = report_nibbles[report_i]
  # The values the program times each routine on, in its order.
  split("00000000 00000001 80000000 00000011 00001111 11111111 55555555 ffffffff", report_values32, " ")
  split("0000000000000000 0000000000000001 0000000100000001 0001000100010001 0101010101010101 " \
        "1111111111111111 5555555555555555 ffffffffffffffff", report_values64, " ")
}

FNR == 1 {
  if (report) report_finish()
  report_skip_empty_files(FILENAME)
  ++report_next_arg
  report_start(FILENAME)
}

# Line ends tell a Windows run from a Linux one: a report keeps one kind
# throughout, and a set of reports one kind for all.
{
  report_lines = FNR
  report_line_crlf = sub(/\r$/, "")
  if (FNR == 1) report_crlf[report] = report_line_crlf
  if (report_line_crlf != report_crlf[report])
    report_fail(FNR, "this line ends in " (report_line_crlf ? "CR LF" : "LF") ", the report's first line in " (report_line_crlf ? "LF" : "CR LF"))
  if (FNR == 1 && report > 1 && report_line_crlf != report_crlf[1])
    report_fail(FNR, "its lines end in " (report_line_crlf ? "CR LF" : "LF") ", those of " report_first_name " in " \
                (report_line_crlf ? "LF" : "CR LF") ": reports of one set come from one kind of system")
  if (FNR == 1 && report == 1) report_first_name = report_name
  masked = $0
  routine = ""
}

FNR == 1 && !/^[0-9]+ bit\212\302\213\253$/ {
  report_fail(FNR, "not a popcount_bench report: it starts \"" $0 "\"")
}
(FNR == 2 || FNR == 20) && $0 != "" { report_fail(FNR, "expected a blank line, found \"" $0 "\"") }
FNR == 3 && $0 != "32bit\211\211\216Z" { report_fail(FNR, "expected the 32-bit header, found \"" $0 "\"") }
FNR >= 4 && FNR <= 19 { report_trial(FNR % 2 ? "popcnt_b" : "popcnt_a", 32, int((FNR - 4) / 2) + 1) }
FNR == 21 && $0 != "\202\261\202\261\202\251\202\34764bit" {
  report_fail(FNR, "expected the 64-bit header, found \"" $0 "\"")
}
FNR >= 22 && FNR <= 37 { report_trial(FNR % 2 ? "popcnt64_b" : "popcnt64_a", 64, int((FNR - 22) / 2) + 1) }
FNR == 38 && !/^a=-?[0-9]+$/ { report_fail(FNR, "expected the closing line a=N, found \"" $0 "\"") }
FNR > 38 { report_fail(FNR, "a report ends at line 38, but this one goes on") }

END {
  if (report_failed) exit 1
  if (report) report_finish()
  report_skip_empty_files("")
}
