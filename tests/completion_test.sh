#!/usr/bin/env bash
# The bash completion of kelvane-extract or kelvane-pack, driven as bash drives it: options,
# their values, and *.raw files (and folders) for the operands, also after "--".
# Usage: completion_test.sh COMPLETION_SCRIPT PROGRAM
set -uo pipefail
script=$(realpath "$1")
program=$(realpath "$2")
name=$(basename "$program" .exe)
complete_fn=_${name//-/_}
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed"
  exit 77  # skipped
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.raw B.RAW notes.txt ./-x.raw app.ico
mkdir packs

failures=0
# expect "WORDS" "SORTED CANDIDATES": the line typed so far (the last word is the one completed).
expect() {
  local line=$1 wanted=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$complete_fn" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$line' completes to '$got', not '$wanted'"
    failures=$((failures + 1))
  fi
}

# Every long option that --help lists, and only those ("--name=" for one that takes a value).
# "--" ends the options whether or not --help lists it.
listed=$({
  echo --
  "$program" --help | sed -nE 's/^ +(-[a-zA-Z], +)?(--[a-z-]*)(=[A-Z]+)?.*/\2\3/p'
} | sed -E 's/=[A-Z]+$/=/' | LC_ALL=C sort -u | tr '\n' ' ')
expect "$name -" "${listed% }"
cores=$(seq 1 "$(getconf _NPROCESSORS_ONLN)" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
expect "$name -j " "$cores"
expect "$name --q" "--quiet"
expect "$name --jo" "--jobs="
case $name in
  kelvane-extract)
    expect "kelvane-extract -" "-- --delete --directory= --gallery --help --ico= --index= --jobs= --json --keep-going --kind= --list --manifest --max-inflated= --max-output= --name= --no-clobber --no-progress --open --parents --progress --quiet --stdout --strict --test --update --version --wait --width="
    expect "kelvane-extract --kind " "block png unknown"
    expect "kelvane-extract -C " "packs"
    expect "kelvane-extract --ico " "app.ico packs"
    expect "kelvane-extract --max-output " ""
    expect "kelvane-extract " "-x.raw B.RAW a.raw packs"
    expect "kelvane-extract -q a.raw " "-x.raw B.RAW a.raw packs"
    expect "kelvane-extract -- -" "-x.raw"
    ;;
  kelvane-pack)
    # ORIGINAL a container, FOLDER a folder, NEW a container.
    expect "kelvane-pack " "-x.raw B.RAW a.raw packs"
    expect "kelvane-pack a.raw " "packs"
    expect "kelvane-pack -j 2 a.raw " "packs"
    expect "kelvane-pack -o " "-x.raw B.RAW a.raw packs"
    expect "kelvane-pack --in-place -- -" "-x.raw"
    ;;
  kelvane-diff)
    # OLD and NEW: containers, manifests or folders.
    expect "kelvane-diff " "-x.raw B.RAW a.raw packs"
    expect "kelvane-diff a.raw " "-x.raw B.RAW a.raw packs"
    expect "kelvane-diff --json -- -" "-x.raw"
    ;;
esac
[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
