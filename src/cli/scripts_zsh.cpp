/*
 * Keeps a zsh completion script as a template and fills it in for one program. The script unquotes
 * the words up to the cursor, asks the program for candidates and a closing number, and hands the
 * result to zsh's _files or _describe according to the bits of that number.
 */
#include "cli/scripts.h"

namespace korvath::cli {

namespace {

// The text starts right after the parenthesis because compinit looks for #compdef on the first
// line. $(...) strips the final newline, so the directive is what follows the last colon: "a:b", a
// tab, "note" and then ":4" give directive 4 and the entry "a\:b:note". `answer` is declared
// before it is assigned, as `local` on the same line would hide the program's exit status from "||
// return 1".
constexpr std::string_view kZsh = R"script(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# Written by "@PROGRAM@ completion zsh". Saved as _@PROGRAM@ in a directory of $fpath it is
# loaded by compinit; sourced, it registers itself with compdef.
#
@PROTOCOL@

_@PROGRAM@() {
    # Runs inside the completion system, which has set its own options.
    local -a args candidates described opts
    local program answer directive c value

    # The words without the shell's quoting; (Q) removes quotes and expands nothing.
    program=${(Q)words[1]}
    [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
    args=("${(@Q)words[2,CURRENT-1]}" "${(Q)PREFIX}")

    answer=$("$program" @REQUEST@ "${args[@]}" 2>/dev/null) || return 1
    directive=${answer##*:}
    [[ $directive == <-> ]] || return 1
    answer=${answer%:*}
    candidates=("${(@f)answer}")
    candidates=("${(@)candidates:#}")  # no empty lines

    (( directive & 1 )) && return 1
    if (( directive & 8 )); then
        local -a exts=("${(@)candidates%%$'\t'*}")
        _files -g "*.(${(j:|:)${(@b)exts}})"
        return
    fi
    if (( directive & 16 )); then
        local dir=${candidates[1]%%$'\t'*}
        if [[ -n $dir ]]; then
            _files -/ -W "$dir"
        else
            _files -/
        fi
        return
    fi
    if (( ! $#candidates )); then
        (( directive & 4 )) && return 1
        _files
        return
    fi

    for c in "${candidates[@]}"; do
        # _describe takes "value:description"; a colon of the value needs a backslash.
        value=${c%%$'\t'*}
        value=${value//:/\\:}
        if [[ $c == *$'\t'?* ]]; then
            described+=("$value:${c#*$'\t'}")
        else
            described+=("$value")
        fi
    done
    (( directive & 2 )) && opts+=(-S '')
    if (( directive & 32 )); then
        _describe -V 'completions' described "${opts[@]}"
    else
        _describe 'completions' described "${opts[@]}"
    fi
}

if [[ ${funcstack[1]-} == _@PROGRAM@ ]]; then
    # Autoloaded by compinit: this file was the body of _@PROGRAM@, which is now defined above.
    _@PROGRAM@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@PROGRAM@ @PROGRAM@
else
    print -u2 "@PROGRAM@ completion: enable completion first: autoload -U compinit; compinit"
fi
)script";

}  // namespace

// Without descriptions the request becomes __completeNoDesc; the loop already passes a line
// without a tab to _describe as a bare value.
std::string zshScript(std::string_view program, bool descriptions) {
  return detail::fillScript(kZsh, program, descriptions);
}

}  // namespace korvath::cli
