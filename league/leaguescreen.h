// The door's side of the league: whether one is configured in the door's folder, and the league
// table screen offered after the local score screen.
#pragma once

// Whether the door's folder holds a league file (LEAGUE.CFG); without one the door does
// nothing of the league.
bool LeagueConfigured();
// After the local score screen, when a league is configured: asks whether to show the league
// table, and shows it unless the answer is N.
void OfferLeagueTable();
// The league table screen, laid out like the score screen; returns after the caller has
// pressed a key.
void ShowLeagueTable();
