# Where the project can be reached, set in this one place (or with -D when configuring): the
# Debian package's Maintainer and Homepage, its changelog's signature and its copyright's
# Upstream-Contact and Source, the manual page's REPORTING BUGS and the Windows zip's
# README.txt take them from here. The defaults are placeholders: the project names no
# address of its own yet, and whoever distributes a build sets these to theirs.
set(TOLVANE_MAINTAINER
    "Tolvane maintainers <maintainers@users.noreply.c-seed-10e9d31a.example>"
    CACHE STRING "The package's maintainer, \"Name <address>\"")
set(TOLVANE_HOMEPAGE "" CACHE STRING "The project's home page (a URL), or empty for none")
set(TOLVANE_BUG_REPORTS "" CACHE STRING
    "Where faults are reported (a URL or an address), or empty: to the distributor")

if(TOLVANE_BUG_REPORTS)
  set(bug_reports_plain "Report faults at ${TOLVANE_BUG_REPORTS}.")
else()
  set(bug_reports_plain "Report faults to whoever distributed your copy of tolvane.")
endif()
if(TOLVANE_HOMEPAGE)
  string(APPEND bug_reports_plain " Its home page is ${TOLVANE_HOMEPAGE}.")
endif()
# For the Windows zip's README.txt, as it is.
set(TOLVANE_BUG_REPORTS_PLAIN "${bug_reports_plain}")
# For the manual page: a backslash and a hyphen spelled as roff spells them, and how to tell
# who distributed the Debian package.
string(REPLACE "\\" "\\e" bug_reports_roff "${bug_reports_plain}")
string(REPLACE "-" "\\-" bug_reports_roff "${bug_reports_roff}")
if(NOT TOLVANE_BUG_REPORTS)
  string(APPEND bug_reports_roff
    "\nFor the Debian package that is its maintainer, whom\n.B \"dpkg \\-s tolvane\"\nnames.")
endif()
set(TOLVANE_BUG_REPORTS_TEXT "${bug_reports_roff}
Give the command, the lines it printed, and the report of an unhandled failure
(status 217) as it stands.")
