// Manual pages in the man(7) language, rendered from a command tree or from sections that a
// program assembles itself.
//
// Texts come in the form of help texts: lines of prose, a blank line between paragraphs, and
// blocks of lines indented by at least one space (commands, tables of names), which keep their
// line breaks and spacing. Everything is escaped for roff; the page needs no other markup.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace korvath::cli {

// One entry of a tagged list: the tag in bold, an optional argument in italics, then the text.
struct ManItem {
  std::string tag;
  std::string arg{};
  std::string text{};
};

// A section: its text, its list, the text after the list, then its subsections.
struct ManSection {
  std::string title;  // upper case by convention for a section: "ENVIRONMENT"
  std::string text{};
  std::vector<ManItem> items{};
  std::string after{};
  std::vector<ManSection> subsections{};
};

struct ManPage {
  std::string name;  // "prog"
  std::string section = "1";
  std::string date;     // "2026-01-31"
  std::string source;   // the package and its version: "prog 1.2.0"
  std::string manual;   // "User Commands"
  std::string summary;  // the rest of the NAME line
  // One line each: the program's name, then its arguments. A word in <angle brackets> is a
  // placeholder and shows in italics.
  std::vector<std::string> synopsis{};
  std::vector<ManSection> sections{};
  // Pages for "SEE ALSO" as name and section: "bash(1)".
  std::vector<std::string> seeAlso{};
};

// The page as man(7) source.
std::string renderManPage(const ManPage& page);

// What a command tree does not know about its program.
struct ManPageInfo {
  std::string section = "1";
  std::string date;
  std::string source;
  std::string manual = "User Commands";
  // Go after COMMANDS and before EXAMPLES: exit status, environment, files.
  std::vector<ManSection> sections{};
  // Pages for "SEE ALSO" as name and section: "bash(1)".
  std::vector<std::string> seeAlso{};
};

// The page of the program at `root`: NAME (its short text), SYNOPSIS (the use line of every
// visible command that runs something), DESCRIPTION (its long text), OPTIONS (the flags of the
// root, for every command), COMMANDS (each visible command with its help text, flags with their
// defaults and examples, in the order of the tree), the sections of `info`, EXAMPLES (the
// root's) and SEE ALSO. Hidden commands are left out.
ManPage manPageOf(const Command& root, const ManPageInfo& info);

}  // namespace korvath::cli
