# The end of a CI run in a few lines: how many tests passed and failed, every test that
# did not run with the reason it printed, and for every test that failed the lines that
# say why (its first failure, or the end of its output), so that a failure seen once in a
# long parallel run can be read without the whole log.
# Usage: awk -f test_summary.awk LastTest.log CONSOLE_LOG
#   LastTest.log: CTest's log of every test's output (build/check/Testing/Temporary/)
#   CONSOLE_LOG: what the test command printed, for the totals and the lists of tests

# First file: the output of each test, kept for its reason line, its first failure and
# its last lines.
FILENAME == ARGV[1] {
  if (match($0, /^[0-9]+\/[0-9]+ Test: /)) { name = substr($0, RLENGTH + 1); in_output = 0; next }
  if ($0 == "Output:") { in_output = 1; getline; next }
  if ($0 == "<end of output>") { in_output = 0; next }
  if (!in_output || name == "") next
  line = $0
  sub(/\r$/, "", line)
  KeepForFailure(name, line)
  if (name in reason) next
  if (after_gtest_skip && line != "") { reason[name] = line; after_gtest_skip = 0; next }
  after_gtest_skip = 0
  # GoogleTest: "file:line: Skipped", then GTEST_SKIP's message.
  if (line ~ /: Skipped$/) { after_gtest_skip = 1; next }
  # The test scripts and the placeholder suites: "SKIP: why" or "skipped: why".
  if (match(line, /^(SKIP|skipped): /)) { reason[name] = substr(line, RLENGTH + 1); next }
  next
}

# Second file: CTest's totals and its lists of tests that did not run and that failed.
match($0, /[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/) {
  split(substr($0, RSTART, RLENGTH), words, " ")
  failed = words[4]; total = words[NF]
  found_totals = 1
  next
}
/^The following tests did not run:/ { in_list = "skipped"; next }
/^The following tests FAILED:/ { in_list = "failed"; next }
in_list && match($0, /^[ \t]*[0-9]+ - /) {
  entry = substr($0, RLENGTH + 1)
  status = entry; sub(/^.* \(/, "", status); sub(/\)$/, "", status)
  test = entry; sub(/ \([^()]*\)$/, "", test)
  if (in_list == "skipped") {
    skipped[++skips] = test; skip_status[skips] = status
  } else {
    failures[++failure_count] = test; failure_status[failure_count] = status
  }
  next
}
in_list { in_list = "" }

# A GoogleTest failure from its "file:line: Failure" line on, at most 40 lines; and the
# last 15 lines of every output, for the tests that are no GoogleTest or that failed
# without an assertion (a crash, a timeout). Each line at most 300 characters: a failed
# comparison of two files prints them whole.
function KeepForFailure(test, text) {
  if (length(text) > 300) text = substr(text, 1, 300) " [cut]"
  if (!(test in failure_lines) && text ~ /: Failure$/) failure_lines[test] = 0
  if ((test in failure_lines) && failure_lines[test] < 40) {
    failure_text[test, ++failure_lines[test]] = text
  }
  tail_text[test, (tail_lines[test]++) % 15] = text
}

END {
  print ""
  print "== Test summary =="
  if (!found_totals) { print "The tests did not run: see the output above."; exit }
  printf "%d passed, %d failed, %d skipped, of %d tests\n", total - failed - skips, failed, skips, total
  for (i = 1; i <= skips; i++) {
    why = (skipped[i] in reason) ? reason[skipped[i]] : "(no reason printed)"
    printf "  %s (%s): %s\n", skipped[i], skip_status[i], why
  }
  for (i = 1; i <= failure_count; i++) {
    test = failures[i]
    printf "\n== Failed: %s (%s) ==\n", test, failure_status[i]
    if (test in failure_lines) {
      for (j = 1; j <= failure_lines[test]; j++) print "  " failure_text[test, j]
    } else {
      count = tail_lines[test] + 0
      first = count > 15 ? count - 15 : 0
      for (j = first; j < count; j++) print "  " tail_text[test, j % 15]
      if (count == 0) print "  (no output kept)"
    }
  }
}
