// The texts the game prints that are its own, in one table; the texts a sysop may change are
// lines of the library text file instead (door/textlines.h).
#pragma once
#include <array>
#include <string_view>

// [SECTION] Questions (one key each; the capital letter is the answer taken on Enter)
constexpr std::string_view kAskInstructions = "Do you want instructions (y/N) ";
constexpr std::string_view kAskQuit = "Do you wish to quit (y/N) ";
constexpr std::string_view kAskPlayAgain = "Do you want to play again (Y/n) ";

// [SECTION] The game screen
constexpr std::string_view kTitleBroughtToYou = "brought to you";
constexpr std::string_view kTitleBy = "by";
constexpr std::string_view kMovesLabel = "Moves =";
constexpr std::string_view kRemainingLabel = "Remaining =";
constexpr std::array<std::string_view, 4> kHelpLines = {"Press (Q) to quit.", "Press (H) for help.",
                                                        "Press (R) to redraw.", "Press (S) for scores."};
// The keys under a plain-text caller's board.
constexpr std::string_view kPlainKeys =
    "Move the [ ] with 8 4 6 2 or the arrows; Enter picks a peg (*), then its hole.\r\n"
    "Q quits, H shows the help, R draws the board again, S shows the scores.";
// The minutes-left display: before and after the number.
constexpr std::string_view kMinutesLeftBefore = "(";
constexpr std::string_view kMinutesLeftAfter = " mins. left) ";
