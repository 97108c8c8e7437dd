/*
 * Holds the fish completion script as a template and fills it for one program. The script ends in
 * three completion entries whose conditions sort the answer into exactly one of "files", "ordered"
 * and "sorted", so that a single entry applies. The conditions and the candidate function share
 * one stored answer, which is fetched again when the command line before the cursor changes.
 */
#include "cli/scripts.h"

namespace korvath::cli {

namespace {

constexpr std::string_view kFish = R"script(# fish completion for @PROGRAM@
#
# Written by "@PROGRAM@ completion fish".
#
@PROTOCOL@

# Asks the program about the command line before the cursor, once for all the entries below:
# the answer stays in global variables until the line changes.
function __@IDENT@_ask
    set -l line (commandline -cp)
    if set -q __@IDENT@_line; and test "$__@IDENT@_line" = "$line"
        return 0
    end
    set -g __@IDENT@_line $line
    set -g __@IDENT@_directive 1
    set -g __@IDENT@_candidates

    # The words before the cursor without their quoting (nothing in them is expanded), then the
    # word under the cursor.
    set -l words (commandline -opc)
    set -l word (commandline -ct | string unescape)
    set -l program (string replace -r -- '^~/' "$HOME/" $words[1])
    set -l answer ($program @REQUEST@ $words[2..-1] "$word" 2>/dev/null)
    or return 0
    string match -qr -- '^:[0-9]+$' "$answer[-1]"
    or return 0
    set -g __@IDENT@_directive (string sub -s 2 -- $answer[-1])
    set -g __@IDENT@_candidates (string match -v -- '' $answer[1..-2])
end

function __@IDENT@_has --argument-names bit
    test (math "bitand($__@IDENT@_directive, $bit)") -ne 0
end

# Which of the entries below applies to the answer: "files" (fish's own file names), "ordered"
# (the candidates in the program's order) or "sorted" (in fish's order).
function __@IDENT@_offers --argument-names how
    __@IDENT@_ask
    set -l offer sorted
    if not set -q __@IDENT@_candidates[1]
        and not __@IDENT@_has 1
        and not __@IDENT@_has 4
        and not __@IDENT@_has 8
        and not __@IDENT@_has 16
        set offer files
    else if __@IDENT@_has 32
        set offer ordered
    end
    test $offer = $how
end

function __@IDENT@_candidates
    __@IDENT@_ask
    __@IDENT@_has 1; and return
    set -l values (string replace -r -- '\t.*' '' $__@IDENT@_candidates)
    set -l word (commandline -ct | string unescape)
    set -q word[1]; or set word ''
    if __@IDENT@_has 8
        # Directories, and files that end in one of the extensions.
        for path in $word*
            if test -d $path
                echo $path/
                continue
            end
            for ext in $values
                if string match -qr -- '\.'(string escape --style=regex -- $ext)'$' $path
                    echo $path
                    break
                end
            end
        end
        return
    end
    if __@IDENT@_has 16
        # Directories, inside the one candidate if there is one.
        set -l base ''
        set -q values[1]; and set base (string replace -r -- '/*$' / $values[1])
        for path in $base$word*/
            string sub -s (math (string length -- "$base") + 1) -- $path
        end
        return
    end
    if __@IDENT@_has 2; and test (count $__@IDENT@_candidates) -eq 1
        and not string match -qr -- '[=/]$' $values[1]
        # fish puts a blank after a lone completion, unless it ends in "=" or "/". With a second
        # one that extends it, fish inserts what the two share and no blank.
        printf '%s\n' $__@IDENT@_candidates[1] $values[1].
        return
    end
    printf '%s\n' $__@IDENT@_candidates
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -n '__@IDENT@_offers sorted' -f -a '(__@IDENT@_candidates)'
complete -c @PROGRAM@ -n '__@IDENT@_offers ordered' -f -k -a '(__@IDENT@_candidates)'
complete -c @PROGRAM@ -n '__@IDENT@_offers files' -F
)script";

}  // namespace

// `descriptions` selects the request command and nothing else. Candidate lines go to fish with
// their tab, since fish itself shows the text after a tab as the description.
std::string fishScript(std::string_view program, bool descriptions) {
  return detail::fillScript(kFish, program, descriptions);
}

}  // namespace korvath::cli
