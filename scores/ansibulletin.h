// The ANSI leader bulletin: the lines of the @X-coded bulletin with each colour written as an
// ESC colour sequence, for BBS packages that show ANSI files but not @X codes.
#pragma once
#include <string>
#include <string_view>

// The ANSI bulletin's bytes (CP437, CR LF lines) from the headings and the table in force;
// BuildScoreHeadings must have run.
std::string AnsiBulletin();
// A colour text with every @X code replaced by its ESC colour sequence (other bytes kept).
std::string AnsiColorText(std::string_view codes);
