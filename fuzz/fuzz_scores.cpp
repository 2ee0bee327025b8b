// The score file: a hand-edited VOLTARI.SCR loaded, a finished game put in by UpdateScores,
// the table saved and loaded again. The first byte of the input is the length of the caller's
// name, which follows (any bytes, as a binary drop file or the command line can hand it over);
// the next byte is the score and the rest the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "scores/scorefile.h"
#include "scores/scoreformat.h"
#include "scores/scoretable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  const size_t nameLength = static_cast<unsigned char>(in[0]);
  if (in.size() < nameLength + 2) return 0;
  const std::string name(in.substr(1, nameLength));
  const int score = static_cast<unsigned char>(in[nameLength + 1]) % 40;
  FuzzFreshSession();
  const std::string path = FuzzWrite("VOLTARI.SCR", in.substr(nameLength + 2));
  scores.scoreFileName = path;
  scores.scoreRecordTemplate = "0,A spare entry,0,0,,,1,,0,01-01-1980";
  door.callerName = name;
  FuzzRun([&] {
    LoadScores(path);
    scores.gameScore = score;
    scores.gamesPlayed = 1;
    UpdateScores();
    FuzzCheck(scores.scoreCount >= 0 && scores.scoreCount <= 12, "score count outside the table");
    for (int16_t i = 2; i <= scores.scoreCount; ++i) {
      FuzzCheck(EntryLeadingNumber(scores.scoreList[i - 1]) <= EntryLeadingNumber(scores.scoreList[i]) ||
                    EntryLeadingNumber(scores.scoreList[i]) != EntryLeadingNumber(scores.scoreList[i]),
                "table out of order");
    }
    const auto before = scores.scoreList;
    const int16_t count = scores.scoreCount;
    const std::string foot = scores.scoreFootText;
    WriteFileAtomic(path, FormatScoreFile(scores), 1);
    LoadScores(path);
    // What was saved is what the next node reads: no line may shift the rest of the file.
    FuzzCheck(scores.scoreCount == count, "score count changed by a save");
    FuzzCheck(scores.scoreFootText == foot, "closing text changed by a save");
    for (int16_t i = 1; i <= 12; ++i) FuzzCheck(scores.scoreList[i] == before[i], "entry changed by a save");
  });
  return 0;
}
