/*
 * Keeps a PowerShell completion script as a template and fills it in for one program. Once
 * registered, the script calls that program back with the words before the cursor and the word
 * under it. The last line of the answer must be a colon and a number, and the lines above it are
 * candidates. The bits of that number then decide between offering nothing, file names or the
 * candidates.
 */
#include "cli/scripts.h"

namespace korvath::cli {

namespace {

// The order of the tests matters: bit 1 wins over all else, then 8 and 16 turn candidates into
// extensions or a folder, and what is left is a list. With bit 16, candidate "conf" and the word
// "sub/ab", the script searches "conf/sub/" for names starting with "ab" but inserts "sub/" plus
// the name, since the base is not part of the word. Quoting comes before the added blank: a lone
// "a b" becomes 'a b' and then a blank, while the other order would quote the blank too. The text
// must not contain the closing delimiter of the raw string.
constexpr std::string_view kPowershell = R"script(# PowerShell completion for @PROGRAM@
#
# Written by "@PROGRAM@ completion powershell".
#
@PROTOCOL@

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The words as the shell parsed them, without their quoting; nothing in them is evaluated.
    $words = @()
    foreach ($element in $commandAst.CommandElements) {
        if ($element.Extent.StartOffset -ge $cursorPosition) { break }
        # The word under the cursor goes last, as $wordToComplete.
        if ($wordToComplete -and $element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    if ($words.Count -eq 0) { return }
    $program = $words[0]
    $request = @('@REQUEST@') + @($words | Select-Object -Skip 1) + @("$wordToComplete")
    # Before 7.3, and in its legacy mode, PowerShell drops empty arguments of native programs.
    if ($PSVersionTable.PSVersion -lt [version]'7.3' -or
        $PSNativeCommandArgumentPassing -eq 'Legacy') {
        $request = @($request | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }

    $answer = @(& $program @request 2>$null)
    if ($answer.Count -eq 0 -or $answer[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    $candidates = @()
    if ($answer.Count -gt 1) {
        $candidates = @($answer[0..($answer.Count - 2)] | Where-Object { $_ -ne '' })
    }

    $completion = [System.Management.Automation.CompletionResult]

    # An empty result lets PowerShell offer file names; a result that leaves the word as it is
    # offers nothing.
    $nothing = if ($wordToComplete) { $wordToComplete } else { '' }

    if ($directive -band 1) { return $nothing }
    $values = @($candidates | ForEach-Object { ($_ -split "`t", 2)[0] })

    if ($directive -band 24) {
        # 8: directories and files that end in one of the extensions; 16: directories only,
        # inside the one candidate if there is one.
        $base = ''
        if (($directive -band 16) -and $values.Count -gt 0) { $base = $values[0] }
        # The word is a folder part, which ends with its separator, and the start of a name.
        $cut = $wordToComplete.LastIndexOfAny([char[]]'/\')
        $parent = $wordToComplete.Substring(0, $cut + 1)
        $leaf = $wordToComplete.Substring($cut + 1)
        $folder = $base
        if ($folder -and $folder -notmatch '[\\/]$') { $folder += '/' }
        $folder += $parent
        if (-not $folder) { $folder = '.' }
        $found = @(Get-ChildItem -LiteralPath $folder -ErrorAction SilentlyContinue |
            Where-Object { $_.Name.StartsWith($leaf) } |
            Where-Object {
                $_.PSIsContainer -or
                    (($directive -band 8) -and $values -contains $_.Extension.TrimStart('.'))
            } |
            ForEach-Object {
                $path = $parent + $_.Name
                $completion::new($path, $_.Name, 'ProviderItem', $path)
            })
        if ($found.Count -eq 0) { return $nothing }
        return $found
    }

    if ($candidates.Count -eq 0) {
        if ($directive -band 4) { return $nothing }
        return
    }

    $results = foreach ($line in $candidates) {
        $value, $description = $line -split "`t", 2
        if (-not $description) { $description = $value }
        $text = $value
        # Quote what the shell would otherwise split or expand.
        if ($text -match '[\s''"`$@#(){};,|&<>]') { $text = "'" + ($text -replace "'", "''") + "'" }
        # PowerShell adds no blank after a completion; add one after a lone candidate, as other
        # shells do, unless bit 2 asks for none.
        if ($candidates.Count -eq 1 -and -not ($directive -band 2)) { $text += ' ' }
        $completion::new($text, $value, 'ParameterValue', $description)
    }
    if (-not ($directive -band 32)) { $results = $results | Sort-Object -Property ListItemText }
    $results
}
)script";

}  // namespace

// One template serves both settings, because `descriptions` changes the request command that is
// filled in: __complete or __completeNoDesc. A candidate line without a tab gets its own value as
// the tool tip. Filling must leave PowerShell's own @( and @request as they are.
std::string powershellScript(std::string_view program, bool descriptions) {
  return detail::fillScript(kPowershell, program, descriptions);
}

}  // namespace korvath::cli
