#!/usr/bin/env bash
# The documents' references lead somewhere: every relative link of a markdown document names
# a file that exists, and a heading of it when the link names one (#anchor, as GitHub makes
# them: lower case, punctuation dropped, spaces made hyphens); and every README section the
# program's own words send a reader to ('see "Bad sectors" in the README') is a heading of
# README.md and of the Windows zip's README.txt (doc/README-windows.txt).
# Usage: references_resolve_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# The anchors of a markdown file's headings, one a line.
anchors() {
  awk '/^```/ {fenced = !fenced} !fenced && /^#+ / {sub(/^#+ +/, ""); print}' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^[:alnum:] _-]//g; s/ /-/g'
}

status=0 links=0
while IFS= read -r -d '' document; do
  dir=$(dirname "$document")
  # The links outside code: [text](target) and ![alt](target), across a line's end too.
  targets=$(awk '/^```/ {fenced = !fenced; next} !fenced && !/^    / {print}' "$document" |
    tr '\n' ' ' | grep -o '\]([^)]*)' | sed 's/^](//; s/)$//' || true)
  while IFS= read -r target; do
    [[ -n $target ]] || continue
    case $target in http://* | https://* | mailto:*) continue ;; esac
    links=$((links + 1))
    path=${target%%#*} anchor=""
    [[ $target == *"#"* ]] && anchor=${target#*#}
    file=$document
    [[ -z $path ]] || file=$dir/$path
    if [[ ! -e $file ]]; then
      echo "FAIL: ${document#"$source_dir"/} links to $target, which does not exist" >&2
      status=1
    elif [[ -n $anchor ]] && ! anchors "$file" | grep -qxF "$anchor"; then
      echo "FAIL: ${document#"$source_dir"/} links to $target: ${file#"$source_dir"/} has no such heading" >&2
      status=1
    fi
  done <<< "$targets"
done < <(find "$source_dir" \( -name build -o -name .git \) -prune -o -name '*.md' -print0)
[[ $links -gt 0 ]] || fail "no links found in the markdown documents"
echo "$links relative links checked"

# The README sections the program's words name, from the message catalog's English texts.
sections=$(grep -o 'see \\"[^\\]*\\" in the README' "$source_dir/po/ja.po" |
           sed 's/^see \\"\(.*\)\\" in the README$/\1/' | sort -u)
[[ -n $sections ]] || fail "the program's words name no README section any more: drop this check"
while IFS= read -r section; do
  echo "the program names the README's \"$section\""
  grep -qxF "## $section" "$source_dir/README.md" ||
    { echo "FAIL: README.md has no section \"$section\"" >&2; status=1; }
  # A heading of the text readme is a line underlined with dashes.
  grep -A1 -xF "$section" "$source_dir/doc/README-windows.txt" | grep -qx -- '-\{3,\}' ||
    { echo "FAIL: doc/README-windows.txt has no section \"$section\"" >&2; status=1; }
done <<< "$sections"
[[ $status == 0 ]] && echo "PASS"
exit "$status"
