// The score table's one instance.
#include "scores/scoretable.h"

ScoreTable scores;

void ScoreTableReset() { scores = ScoreTable{}; }
