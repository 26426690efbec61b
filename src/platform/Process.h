// Starting other programs, and the command-line splitting rule applied to their parameters.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits a command line into arguments: white space separates them; an argument that begins
// with a double quote runs to the next double quote followed by white space or the end (that
// quote removed), or to the end when there is none; other quotes are ordinary characters; there
// are no escapes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// Opens a file the way the desktop shell does: an executable runs directly with its parameter
// text split by SplitCommandLine, in the given working folder (empty: the current one); a URL
// or a document opens through xdg-open. Does not wait. False when nothing could be started.
bool ShellOpen(
    const std::string& file, const std::u16string& parameters, const std::string& directory);

} // namespace platform
