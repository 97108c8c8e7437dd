/*
 * Holds the bash completion script as a template and fills it for one program. When completion is
 * asked for, the script strips the quoting from the words up to the cursor, runs the program with
 * them and splits the answer into candidates and a directive. Bits 1, 8 and 16 are tested first
 * and each ends the function; after them come file names when there is no candidate, or else the
 * candidates themselves. The helper functions read `cur` and `candidates` from the completion
 * function that calls them, through bash's dynamic scoping, so they depend on those local names.
 */
#include "cli/scripts.h"

namespace korvath::cli {

namespace {

// The raw string needs its own delimiter because the script contains a parenthesis followed by a
// quote. The directive is cut at the last colon, so "host:80", then ":4", gives directive 4 and
// leaves the candidate whole. For bit 8, IFS is "|" so that "yml" and "yaml" join to "yml|yaml",
// the form the file pattern takes. For bit 16 the function changes directory in the user's own
// shell, hence the restoring of both the directory and OLDPWD; the empty CDPATH keeps cd from
// searching elsewhere. A failed run or a malformed directive offers nothing.
constexpr std::string_view kBash =
    R"script(# bash completion for @PROGRAM@                               -*- shell-script -*-
#
# Written by "@PROGRAM@ completion bash". It relies on the bash-completion package.
#
@PROTOCOL@

# Sets __@IDENT@_word to $1 without the shell's quoting. The words are the user's text:
# nothing in them is expanded or run.
__@IDENT@_unquote() {
    local rest=$1 out= c quote=
    while [[ -n $rest ]]; do
        c=${rest:0:1}
        rest=${rest:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            # Outside quotes a backslash keeps the next character; inside "..." only these.
            if [[ -z $quote || $rest == ['"\$`']* ]]; then
                out+=${rest:0:1}
                rest=${rest:1}
            else
                out+=$c
            fi
        elif [[ $c == '"' ]]; then
            if [[ -n $quote ]]; then quote=; else quote='"'; fi
        elif [[ $c == "'" && -z $quote ]]; then
            quote="'"
        else
            out+=$c
        fi
    done
    __@IDENT@_word=$out
}

# Offers file names for the word in $cur: all of them; with -d only directories; with a list of
# extensions separated by "|" directories and the files that end in one of them.
__@IDENT@_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
        return
    fi
    compopt -o filenames 2>/dev/null
    if [[ $1 == -d ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    elif [[ -n $1 ]]; then
        local extglob
        extglob=$(shopt -p extglob)
        shopt -s extglob
        mapfile -t COMPREPLY < <(compgen -o plusdirs -f -X "!*.@($1)" -- "$cur")
        $extglob
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# Lists the candidates with their descriptions, one per line in a column.
__@IDENT@_describe() {
    local c value width=0 line
    for c in "${candidates[@]}"; do
        value=${c%%$'\t'*}
        (( ${#value} > width )) && width=${#value}
    done
    COMPREPLY=()
    for c in "${candidates[@]}"; do
        value=${c%%$'\t'*}
        if [[ $c == *$'\t'?* ]]; then
            printf -v line '%-*s  (%s)' "$width" "$value" "${c#*$'\t'}"
            # One line per candidate: cut what the terminal cannot show.
            if (( ${#line} >= ${COLUMNS:-80} )); then
                line="${line:0:${COLUMNS:-80}-5}...)"
            fi
        else
            line=$value
        fi
        COMPREPLY+=("$line")
    done
}

__@IDENT@_complete() {
    local cur words cword
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null; then
        # Keep "--flag=value" and "host:port" in one word.
        _get_comp_words_by_ref -n =: cur words cword
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
    fi

    local program=${words[0]} w
    [[ $program == '~/'* ]] && program=$HOME/${program:2}
    local -a args=()
    for w in "${words[@]:1:cword-1}" "$cur"; do
        __@IDENT@_unquote "$w"
        args+=("$__@IDENT@_word")
    done

    local answer directive
    answer=$("$program" @REQUEST@ "${args[@]}" 2>/dev/null) || return 0
    directive=${answer##*:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    answer=${answer%:*}

    local -a candidates=()
    local line
    while IFS= read -r line; do
        [[ -n $line ]] && candidates+=("$line")
    done <<<"$answer"

    if (( directive & 1 )); then
        return 0
    fi
    if (( directive & 8 )); then
        local IFS='|'
        __@IDENT@_files "${candidates[*]%%$'\t'*}"
        return 0
    fi
    if (( directive & 16 )); then
        local dir=${candidates[0]%%$'\t'*}
        if [[ -z $dir ]]; then
            __@IDENT@_files -d
            return 0
        fi
        # Complete inside the given directory, then come back.
        local here=$PWD oldpwd=$OLDPWD
        CDPATH= builtin cd -- "$dir" 2>/dev/null || return 0
        __@IDENT@_files -d
        builtin cd -- "$here" 2>/dev/null
        OLDPWD=$oldpwd
        return 0
    fi
    if (( ${#candidates[@]} == 0 )); then
        if (( !(directive & 4) )); then
            # The value of "--flag=value" starts after the "=".
            [[ $cur == -*=* ]] && cur=${cur#*=}
            __@IDENT@_files
        fi
        return 0
    fi

    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 32 )) && compopt -o nosort 2>/dev/null
    # Descriptions only where bash lists the candidates rather than inserting one of them.
    if (( ${#candidates[@]} > 1 )) && [[ ${COMP_TYPE-} == @(33|63|64) ]]; then
        __@IDENT@_describe
    else
        COMPREPLY=("${candidates[@]%%$'\t'*}")
    fi
    if declare -F __ltrim_colon_completions >/dev/null; then
        __ltrim_colon_completions "$cur"
    fi
    return 0
}

complete -F __@IDENT@_complete @PROGRAM@
)script";

}  // namespace

// `descriptions` changes just the name of the request command in the script. The code that handles
// descriptions stays in either way: it looks for a tab in each candidate and shows the bare value
// where there is none.
std::string bashScript(std::string_view program, bool descriptions) {
  // For a program named "my-tool" the functions get names such as __my_tool_complete, while the
  // closing "complete" line registers the function for "my-tool" itself.
  return detail::fillScript(kBash, program, descriptions);
}

}  // namespace korvath::cli
