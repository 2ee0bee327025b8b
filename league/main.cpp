// voltari-league: the board's side of a Voltari league (see league/leaguerun.h).
#include <string>
#include <vector>

#include "league/leaguerun.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return LeagueMain(args, LeagueRun{});
}
