// The end of a game on the score side: the result line, the save of the table with the
// bulletins under one lock, the score question and the score screen.
#pragma once

// End of a game (gameScore set): result line, update and save under one lock, bulletins,
// the score question and the score screen; true when the score screen was shown.
bool RecordScore();
// The locked part of RecordScore: under one exclusive lock (ScoreLockPath), reads the score
// file, removes temporaries of killed saves, puts the finished game in, writes the file back,
// rewrites the bulletins and flushes their folders; a failure after the file was written is
// logged as one line and the door goes on.
void RecordScoreUpdate();
