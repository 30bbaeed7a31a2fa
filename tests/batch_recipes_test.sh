#!/usr/bin/env bash
# The README's recipes for batches of containers, run as a user runs them: find with xargs, and
# GNU parallel with a job log and --resume-failed, over a few dozen generated containers of which
# some are broken. The job log's exit statuses must be the containers' own. Then every example of
# the manual pages (kelvane-extract's, then kelvane-pack's), as their reader sees them, in a
# folder of containers.
# Usage: batch_recipes_test.sh KELVANE_EXTRACT KELVANE_MKRAW [MANUAL_PAGE.1.gz]...
set -uo pipefail
extractor=$(realpath "$1")
mkraw=$(realpath "$2")
manuals=("${@:3}")
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed"
  exit 77  # skipped
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir in
declare -A expected
for i in $(seq 1 24); do
  "$mkraw" pack "in/pack $i.raw" --seed "$i" --pictures 12 >/dev/null
  expected["in/pack $i.raw"]=0
done
# Broken shapes: those an extraction cannot run to its end fail; the others skip and succeed.
for shape in no-marker header-past-end corrupt-zlib truncated-zlib bad-adler; do
  "$mkraw" broken "$shape" "in/$shape.raw" >/dev/null
  expected["in/$shape.raw"]=1
done
for shape in entries-out-of-order zero-width empty-inflate repeated-block; do
  "$mkraw" broken "$shape" "in/$shape.raw" >/dev/null
  expected["in/$shape.raw"]=0
done

# The xargs recipe: one process per container, two at a time, NUL-separated names.
find in -name '*.raw' -print0 | xargs -0 -P 2 -n 1 "$extractor" --jobs 1 --quiet -C xargs-out \
  --parents 2>/dev/null
status=$?
[ "$status" -eq 123 ] || fail "xargs ended with $status, not 123 (some containers fail)"
for source in "${!expected[@]}"; do
  name=$(basename "$source" .raw)
  if [ "${expected[$source]}" -eq 0 ] && [ ! -d "xargs-out/in/${name}_img" ]; then
    fail "xargs: no folder for $source"
  fi
done

# The one-command recipe: every container in one process, side by side on its threads: the same
# folders with the same files as one process per container.
"$extractor" --quiet -C one-out --parents in/*.raw 2>/dev/null
status=$?
[ "$status" -eq 1 ] || fail "one command ended with $status, not 1 (some containers fail)"
if ! diff -r xargs-out one-out >/dev/null; then
  fail "one command: its folders differ from those of one process per container"
fi

# The GNU parallel recipe, with a job log whose exit statuses are the containers'.
parallel --will-cite --joblog jobs.log -j 2 "$extractor" --jobs 1 --quiet -C out --parents {} \
  ::: in/*.raw 2>/dev/null
# The job log's lines: "SOURCE EXITVAL" (parallel quotes a name with a space in the command).
logged() {
  while IFS=$'\t' read -r seq _host _start _runtime _send _receive exitval _signal command; do
    [ "$seq" = "Seq" ] && continue
    source=${command#* -C out --parents }
    source=${source#\'}
    echo "${source%\'}"$'\t'"$exitval"
  done <jobs.log
}
runs=0
while IFS=$'\t' read -r source exitval; do
  runs=$((runs + 1))
  [ "$exitval" = "${expected[$source]-missing}" ] ||
    fail "parallel: $source ended with $exitval, not ${expected[$source]-?}"
done < <(logged)
[ "$runs" -eq "${#expected[@]}" ] || fail "parallel ran $runs jobs, not ${#expected[@]}"

# --resume-failed runs again the failed ones only: their lines are in the log twice.
parallel --will-cite --joblog jobs.log --resume-failed -j 2 "$extractor" --jobs 1 --quiet \
  -C out --parents {} ::: in/*.raw 2>/dev/null
for source in "${!expected[@]}"; do
  count=$(logged | cut -f1 | grep -cxF -- "$source")
  want=$((expected[$source] == 1 ? 2 : 1))
  [ "$count" -eq "$want" ] || fail "--resume-failed: $source ran $count times, not $want"
done

# The manual page's examples, as man shows them in a terminal of 80 columns (UTF-8, hyphenation
# and adjustment on), run as they stand, in a folder where they all succeed: containers that
# extract whole, one named -x.raw, games/ with more of them, and a stand-in for the desktop's
# opener. A command broken over two lines, or hyphenated (with U+2010, which no shell takes for
# a hyphen-minus), fails.
examples=0
# The examples of a manual page: the lines that begin where a command begins.
examples_of() {
  zcat "$1" | LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=80n -rLT=80n -P-c -P-b -P-u 2>/dev/null |
    sed -n '/^EXAMPLES/,/^SEE ALSO/p' | grep -E '^ {7}[^ ]' | sed 's/^ *//'
}
readable=1
for manual in "${manuals[@]}"; do [ -r "$manual" ] || readable=0; done
if [ "${#manuals[@]}" -gt 0 ] && [ "$readable" = 1 ] && command -v groff >/dev/null &&
  command -v jq >/dev/null; then
  mkdir -p man/games/more man/bin && cd man || exit 1
  "$mkraw" pack icons.raw --seed 3 --pictures 30 >/dev/null
  "$mkraw" pack other.raw --seed 4 --pictures 6 >/dev/null
  "$mkraw" pack ./-x.raw --seed 5 --pictures 4 >/dev/null
  "$mkraw" pack games/a.raw --seed 6 --pictures 4 >/dev/null
  "$mkraw" pack games/more/b.raw --seed 7 --pictures 4 >/dev/null
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opened"\n' "$PWD" >bin/xdg-open
  chmod +x bin/xdg-open
  while IFS= read -r example; do
    examples=$((examples + 1))
    output=$(PATH="$(dirname "$extractor"):$PWD/bin:$PATH" bash -o pipefail -c "$example" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "manual page: '$example' ended with $status: $output"
    if [[ $example == *--kind* ]]; then
      [ -z "$(find out/icons_img -type f ! -name '32-*.png')" ] || fail "'$example' wrote others"
    elif [[ $example == *jq* ]]; then
      names=$(grep -cE '^[0-9]+-[0-9]+\.(png|unkn)$' <<<"$output")
      [ "$names" -eq 30 ] || fail "manual page: '$example' named $names files, not 30: $output"
    fi
  done < <(for manual in "${manuals[@]}"; do examples_of "$manual"; done)
  [ "$examples" -ge 13 ] || fail "only $examples examples found in the manual pages"
  [ -f icons-new.raw ] && [ -f icons.raw~ ] || fail "kelvane-pack's examples wrote no container"
  grep -qx "icons_img/index.html" opened || fail "--gallery --open opened no page"
  [ -d out/games/a_img ] && [ -d out/games/more/b_img ] ||
    fail "find | xargs left out a container of games/"
  cd .. || exit 1
else
  echo "no manual page, groff or jq: the manual page's examples are not run"
fi

[ "$failures" -eq 0 ] &&
  echo "batch recipes: ${#expected[@]} containers, all as expected; $examples examples of the manual page"
exit $((failures > 0))
