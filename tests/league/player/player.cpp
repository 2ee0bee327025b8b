// One caller of the league test: starts the real door on a line in a board's door folder,
// plays a short game to its end, and answers the questions after it. With --league NAME it
// also asks for the score screens and waits for NAME on the league table the door offers after
// the local one. Prints one line: "player recorded", or "player failed" with what the caller saw.
#include <cstdio>
#include <string>

#include "testkit/dropfiles.h"
#include "testkit/launcher.h"
#include "testkit/solution.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: voltari_league_player FOLDER CALLER DROPDIR [--league NAME]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string caller = argv[2];
  const std::string dropDir = argv[3];
  const std::string leagueName = argc == 6 ? argv[5] : "";
  constexpr double kWait = 60;
  WriteFile(dropDir + "/DOOR.SYS", DoorSys("COM1:", 1, caller, 3600));
  kit::LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.screens = leagueName.empty() ? false : true;
  kit::Node n;
  n.StartIn(folder, o);
  bool ok = n.Answer("instructions", 'N', kWait) && n.WaitForText("for scores", kWait);
  if (ok) {
    n.TypeSlowly(ShortGameKeys());
    // The question comes once a session, after the game's save: it is looked for from the start.
    ok = n.WaitForText("No more jumps", kWait) && n.WaitForText("see the scores", kWait);
  }
  if (ok && !leagueName.empty()) {
    const size_t before = n.Text().size();
    ok = n.Answer("see the scores", 'Y', kWait) && n.WaitForText("any key", kWait, before);
    if (ok) n.Type("\r");
    ok = ok && n.Answer("league table", 'Y', kWait) && n.WaitForScreen(leagueName, kWait);
    if (ok) n.Type("\r");
  } else if (ok) {
    ok = n.Answer("see the scores", 'N', kWait);
  }
  ok = ok && n.Answer("play again", 'N', kWait) && n.WaitExit(kWait) == 0;
  if (!ok) {
    const std::string text = n.Text();
    std::fprintf(stderr, "caller saw:\n%s\nscreen:\n%s\ndoor's stderr:\n%s\n",
                 text.substr(text.size() > 1500 ? text.size() - 1500 : 0).c_str(), n.Screen().c_str(),
                 n.Stderr().c_str());
    n.WaitExit(1);
  }
  std::printf("player %s\n", ok ? "recorded" : "failed");
  return 0;
}
