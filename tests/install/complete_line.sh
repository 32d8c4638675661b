#!/bin/bash
# Completes a command line as bash does when Tab is pressed at its end:
#   complete_line.sh SCRIPT FOLDER LINE
# sources bash-completion and SCRIPT, goes to FOLDER, splits LINE into COMP_WORDS at blanks
# and at the characters of COMP_WORDBREAKS ("=" and ":" each give a word of
# their own), calls the function that `complete -p` names for the line's
# command, and prints the candidates one a line, sorted, then the options
# the function set with compopt, each once, as a last line "compopt: ...".
set -u
script=$1
line=$3
source /usr/share/bash-completion/bash_completion || exit 2
source "$script" || exit 2
cd "$2" || exit 2

words=()
word=''
have=''
breaks=''
for ((k = 0; k < ${#line}; k++)); do
    c=${line:k:1}
    if [[ $c == [[:space:]] ]]; then
        [[ $have ]] && words+=("$word")
        word='' have='' breaks=''
    elif [[ $c == [=:] ]]; then
        if [[ $have && ! $breaks ]]; then
            words+=("$word")
            word=''
        fi
        word+=$c have=yes breaks=yes
    else
        if [[ $breaks ]]; then
            words+=("$word")
            word=''
        fi
        word+=$c have=yes breaks=''
    fi
done
words+=("$word")

COMP_LINE=$line
COMP_POINT=${#line}
COMP_WORDS=("${words[@]}")
COMP_CWORD=$((${#words[@]} - 1))
COMP_TYPE=9
COMP_KEY=9

registered=$(complete -p "${words[0]}" 2>/dev/null) || { echo "no completion for ${words[0]}"; exit 3; }
[[ $registered =~ -F\ ([^ ]+) ]] || { echo "not a function: $registered"; exit 3; }
function=${BASH_REMATCH[1]}

# compopt works only while readline completes: here it notes what was set.
compopt_set=()
compopt() {
    local IFS=" " set
    for set in "${compopt_set[@]}"; do
        [[ $set == "$*" ]] && return 0
    done
    compopt_set+=("$*")
}

COMPREPLY=()
"$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
if ((${#COMPREPLY[@]})); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
fi
echo "compopt: ${compopt_set[*]:-}"
