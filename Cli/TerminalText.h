#pragma once

// TerminalText makes names safe to print: file names and the user names in a
// container come from others, and a control character in them would move the
// cursor, recolour or rewrite the terminal, or split "one line per failure"
// in two. Control characters (C0, DEL and the C1 range), and bytes that are
// not UTF-8, become "\xNN" (a C1 character "\u00NN"); everything else is
// left as it is.

#include <string>

class TerminalText
{
public:
    static std::string escape(const std::string& text);
};
