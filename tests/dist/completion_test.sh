#!/bin/bash
# The bash completion made from host/cli/options.txt, driven as bash-completion drives it at a Tab.
#   completion_test.sh COMPLETION_FILE
set -u
source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir songs pics && touch song.xm notes.txt songs/a.mod

# Prints what a Tab after the words of the line offers, one per line, sorted.
complete_line() {
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _ruvadoru ruvadoru "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

status=0
expect() {
  local got
  got=$(complete_line "$1")
  if [[ $got != "$2" ]]; then
    printf 'after "%s" expected:\n%s\ngot:\n%s\n' "$1" "$2" "$got"
    status=1
  fi
}

expect "ruvadoru --dr" "--drive"
expect "ruvadoru --headless --sh" $'--sharp\n--shot\n--shot-look'
expect "ruvadoru --drive " $'pics\nsongs'
expect "ruvadoru --music " $'pics\nsong.xm\nsongs'  # folders, to go into
expect "ruvadoru --scale " ""
exit $status
