# bash completion for calcconv-batch                       -*- shell-script -*-
#
# Completes the commands, the options each command takes, a folder after -d
# and --dir, and file names where the command expects a file: worksheets
# (*.DAT in any case, any file when no name ends so), CSV files (*.CSV) and
# workbooks (*.XLSX). Options may come anywhere, as the program reads them.

# The long options that take a value (also given as the next word).
_calcconv_batch_valued='backup book dates dir encoding'
_calcconv_batch_long='allow-empty backup book check dates dir encoding excel help json lf no-clobber quiet rfc4180 tsv utf8 verbose version'

# The long option that the word $1 ("--name", without "=value") stands for:
# the option of that name, or the only one it abbreviates.
_calcconv_batch_long_name()
{
    local name=${1#--} o found='' n=0
    for o in $_calcconv_batch_long; do
        [[ $o == "$name" ]] && { printf %s "$o"; return; }
        [[ $o == "$name"* ]] && { found=$o; ((n++)); }
    done
    ((n == 1)) && printf %s "$found"
}

# Files whose names end in one of the extensions $1 (an extglob pattern, any
# case), and folders; any file when no file in that place has such a name.
_calcconv_batch_files()
{
    local pattern=$1 f matched=''
    _filedir "$pattern"
    for f in "${COMPREPLY[@]}"; do
        [[ -d $f ]] || { matched=yes; break; }
    done
    if [[ ! $matched ]]; then
        COMPREPLY=()
        _filedir
    fi
}

_calcconv_batch()
{
    local cur prev words cword split
    _init_completion -s || return

    # The words before the one completed: the command, the operands after
    # it, and the options that change what is expected.
    local i word name command='' operands=0 folder='' book='' ended=''
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $ended || $word == - || $word != -* ]]; then
            if [[ ! $command ]]; then
                command=$word
            else
                ((operands++))
            fi
            continue
        fi
        case $word in
            --)
                ended=yes
                ;;
            --*=*)
                name=$(_calcconv_batch_long_name "${word%%=*}")
                [[ $name == dir ]] && folder=yes
                [[ $name == book ]] && book=yes
                ;;
            --*)
                name=$(_calcconv_batch_long_name "$word")
                [[ $name == dir ]] && folder=yes
                [[ $name == book ]] && book=yes
                [[ $name && " $_calcconv_batch_valued " == *" $name "* ]] && ((i++))
                ;;
            -d | -nd)
                folder=yes
                ((i++))
                ;;
            -d* | -nd*)
                folder=yes
                ;;
        esac
    done

    # The value of an option.
    if [[ ! $ended && $prev == -* ]]; then
        name=''
        [[ $prev == --* ]] && name=$(_calcconv_batch_long_name "$prev")
        [[ $prev == -d || $prev == -nd ]] && name=dir
        case $name in
            dir)
                _filedir -d
                return
                ;;
            backup)
                _filedir
                return
                ;;
            book)
                _calcconv_batch_files '[xX][lL][sS][xX]'
                return
                ;;
            encoding)
                COMPREPLY=($(compgen -W 'auto sjis utf8' -- "$cur"))
                return
                ;;
            dates)
                COMPREPLY=($(compgen -W 'dates text' -- "$cur"))
                return
                ;;
        esac
    fi

    # -dDIR: the folder joined to the option.
    if [[ ! $ended && $cur == -d?* ]]; then
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -P -d -S / -- "${cur#-d}"))
        compopt -o nospace
        return
    fi

    if [[ ! $ended && $cur == -* ]]; then
        local options
        # The options each command takes; before a command, every one.
        case $command in
            to-csv) options='-d --dir= -n --no-clobber --encoding= --utf8 --excel --lf --rfc4180
                             --verbose --quiet' ;;
            to-sheet) options='--allow-empty --backup= --check --encoding= --utf8 --excel --rfc4180
                               --verbose --quiet' ;;
            to-xlsx) options='-d --dir= -n --no-clobber --book= --dates= --encoding= --utf8
                              --rfc4180 --verbose --quiet' ;;
            info) options='--encoding= --utf8 --rfc4180 --verbose --quiet --tsv --json' ;;
            *)
                options='-d --dir= -n --no-clobber --allow-empty --backup= --book= --check --dates=
                         --encoding= --utf8 --excel --lf --rfc4180 --verbose --quiet --tsv --json
                         --help --version'
                ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        # "--dir=" alone leaves the cursor on its value.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi

    local worksheet='[dD][aA][tT]' csv='[cC][sS][vV]' xlsx='[xX][lL][sS][xX]'
    case $command in
        '')
            COMPREPLY=($(compgen -W 'to-csv to-sheet to-xlsx info' -- "$cur"))
            ;;
        to-csv)
            if [[ $folder ]]; then
                _calcconv_batch_files "$worksheet"
            elif ((operands == 0)); then
                _calcconv_batch_files "$worksheet"
            elif ((operands == 1)); then
                _calcconv_batch_files "$csv"
            fi
            ;;
        to-sheet)
            if ((operands == 0)); then
                _calcconv_batch_files "$csv"
            elif ((operands == 1)); then
                _calcconv_batch_files "$worksheet"
            fi
            ;;
        to-xlsx)
            if [[ $folder || $book ]] || ((operands == 0)); then
                _calcconv_batch_files "$worksheet"
            elif ((operands == 1)); then
                _calcconv_batch_files "$xlsx"
            fi
            ;;
        info)
            _calcconv_batch_files "$worksheet"
            ;;
        *)
            _filedir
            ;;
    esac
} &&
    complete -F _calcconv_batch calcconv-batch

# ex: filetype=sh
