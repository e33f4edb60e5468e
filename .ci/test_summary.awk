# The end of a CI run in a few lines: how many tests passed and failed, and every test that
# did not run with the reason it printed.
# Usage: awk -f test_summary.awk LastTest.log CONSOLE_LOG
#   LastTest.log: CTest's log of every test's output (build/check/Testing/Temporary/)
#   CONSOLE_LOG: what the test command printed, for the totals and the list of skips

# First file: the output of each test, kept only for its reason line.
FILENAME == ARGV[1] {
  if (match($0, /^[0-9]+\/[0-9]+ Test: /)) { name = substr($0, RLENGTH + 1); in_output = 0; next }
  if ($0 == "Output:") { in_output = 1; getline; next }
  if ($0 == "<end of output>") { in_output = 0; next }
  if (!in_output || name == "" || (name in reason)) next
  line = $0
  sub(/\r$/, "", line)
  if (after_gtest_skip && line != "") { reason[name] = line; after_gtest_skip = 0; next }
  after_gtest_skip = 0
  # GoogleTest: "file:line: Skipped", then GTEST_SKIP's message.
  if (line ~ /: Skipped$/) { after_gtest_skip = 1; next }
  # The test scripts and the placeholder suites: "SKIP: why" or "skipped: why".
  if (match(line, /^(SKIP|skipped): /)) { reason[name] = substr(line, RLENGTH + 1); next }
  next
}

# Second file: CTest's totals and its list of tests that did not run.
match($0, /[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/) {
  split(substr($0, RSTART, RLENGTH), words, " ")
  failed = words[4]; total = words[NF]
  found_totals = 1
  next
}
/^The following tests did not run:/ { in_list = 1; next }
in_list && match($0, /^[ \t]*[0-9]+ - /) {
  entry = substr($0, RLENGTH + 1)
  status = entry; sub(/^.* \(/, "", status); sub(/\)$/, "", status)
  test = entry; sub(/ \([^()]*\)$/, "", test)
  skipped[++skips] = test; skip_status[skips] = status
  next
}
in_list { in_list = 0 }

END {
  print ""
  print "== Test summary =="
  if (!found_totals) { print "The tests did not run: see the output above."; exit }
  printf "%d passed, %d failed, %d skipped, of %d tests\n", total - failed - skips, failed, skips, total
  for (i = 1; i <= skips; i++) {
    why = (skipped[i] in reason) ? reason[skipped[i]] : "(no reason printed)"
    printf "  %s (%s): %s\n", skipped[i], skip_status[i], why
  }
}
