// The completion scripts of the four shells. Each registers a completion function for the
// program that, on every press of the completion key, runs the program's request command with
// the words typed so far and the word under the cursor, reads the candidate lines and the
// directive line, and offers the candidates as the directive's bits say (see cli/complete.h).
#pragma once

#include <string>
#include <string_view>

namespace korvath::cli {

// The scripts for the program named `program`. With `descriptions` false the script asks with
// "__completeNoDesc", so that candidates come without descriptions.
std::string bashScript(std::string_view program, bool descriptions);
std::string zshScript(std::string_view program, bool descriptions);
std::string fishScript(std::string_view program, bool descriptions);
std::string powershellScript(std::string_view program, bool descriptions);

namespace detail {
// Fills a script template: @PROGRAM@ becomes the program's name, @IDENT@ the name with every
// character other than an ASCII letter or digit turned into "_" (for names of functions and
// variables), @REQUEST@ the request command ("__complete", or "__completeNoDesc" without
// descriptions).
std::string fillScript(std::string_view script, std::string_view program, bool descriptions);
}  // namespace detail

}  // namespace korvath::cli
