#!/bin/zsh -f
# Completes a command line as zsh does when Tab is pressed at its end:
#   complete_line.zsh FUNCTIONS FOLDER LINE
# starts an interactive zsh on a pseudo-terminal of its own (zpty), with
# FUNCTIONS first in its fpath and compinit run, goes to FOLDER, types LINE
# and Tab, and prints each match the completion adds, one a line, sorted
# (a match's prefix and suffix as compadd was given them: "--dir=").
zmodload zsh/zpty || exit 2
functions_folder=$1 folder=$2 typed=$3
setup=$(mktemp) || exit 2
trap 'rm -f $setup' EXIT
cat >$setup <<'SETUP'
PROMPT='' RPROMPT=''
fpath=($CALCCONV_FUNCTIONS $fpath)
autoload -Uz compinit
compinit -u -D
cd -- $CALCCONV_FOLDER || exit 2
bindkey '^I' complete-word
bindkey '^M' undefined-key
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
# A NUL line before and after the matches; the shell ends after them.
mark() { print -rn -- $'\0\n' }
compprefuncs=(mark)
comppostfuncs=(mark exit)
# Each match as it is added, with the prefix and suffix it is given.
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "$@"
  local -A given
  zparseopts -E -A given P: p: S: s:
  local hit
  for hit in $hits; do
    print -r -- "match:$given[-P]$given[-p]$hit$given[-s]$given[-S]"
  done
  builtin compadd "$@"
}
print ready
SETUP
zpty z "env CALCCONV_FUNCTIONS=${(q)functions_folder} CALCCONV_FOLDER=${(q)folder} zsh -f -i"
zpty -w z "source ${(q)setup}"
local out
while zpty -r z out; do
  [[ $out == ready* ]] && break
done
zpty -n -w z "$typed"$'\t'
local all=''
while zpty -r z out; do all+=$out; done
zpty -d z
print -r -- ${(F)${(on)${(M)${(f)all//$'\r'/}:#match:*}#match:}}
