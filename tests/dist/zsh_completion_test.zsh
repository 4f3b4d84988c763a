#!/bin/zsh -f
# The zsh completion made from host/cli/options.txt, in an interactive zsh on a pseudo terminal.
#   zsh_completion_test.zsh COMPLETION_FOLDER
zmodload zsh/zpty
work=$(mktemp -d)
trap 'rm -rf $work' EXIT
mkdir $work/pics && touch $work/notes.txt $work/song.xm

# What the screen shows after typing $1 and a Tab, read until it holds $3 or 10 s pass (zsh
# may be slow to start on a busy machine).
complete_line() {
  zpty z "zsh -f -i"
  zpty -w z "PS1='>'; cd $work; fpath=($2 \$fpath); autoload -Uz compinit; compinit -u -D; print READY"
  zpty -r z line '*READY*' >/dev/null
  zpty -w -n z "$1"$'\t'
  setopt localoptions extendedglob
  local out= chunk plain=
  for i in {1..100}; do
    sleep 0.1
    while zpty -r -t z chunk; do out+=$chunk; done
    plain=${out//$'\e'\[[0-9;?]#[a-zA-Z]/}  # without the terminal's colours
    [[ $plain == *"$3"* ]] && break
  done
  sleep 0.2  # the rest of a listing
  while zpty -r -t z chunk; do out+=$chunk; done
  zpty -d z
  print -r -- "${out//$'\e'\[[0-9;?]#[a-zA-Z]/}"
}

result=0
# expect LINE FOLDER TEXT [NOT_TEXT]: after LINE and a Tab the screen shows TEXT and not NOT_TEXT.
expect() {
  local got=$(complete_line "$1" "$2" "$3")
  if [[ $got != *"$3"* || ( -n ${4:-} && $got == *"$4"* ) ]]; then
    print -r -- "after \"$1\" expected \"$3\"${4:+ and no \"$4\"} in: $got" | cat -v
    result=1
  fi
}
expect "ruvadoru --dr" ${1:A} "ruvadoru --drive"
expect "ruvadoru --drive " ${1:A} "ruvadoru --drive pics/"
expect "ruvadoru --music " ${1:A} "song.xm" "notes.txt"
exit $result
