// The manual pages against the door's own lists: every command-line word the parser takes and
// every environment variable the door reads must be documented, so neither page can fall
// behind the code again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/startup.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/viewers.h"
#include "testkit/test_support.h"

namespace {

// A page as the labels of its tagged paragraphs (.TP and .TQ), per section, plus its synopsis
// words. The labels are split into words with the font changes, quotes and commas taken out.
struct Page {
  std::map<std::string, std::set<std::string>> labels;
  std::set<std::string> synopsis;
};

std::vector<std::string> TroffWords(std::string line) {
  // The macro name goes; "\fB", "\fI", "\fR", "\fP" and "\-" become what they print.
  if (!line.empty() && line[0] == '.') {
    const size_t blank = line.find(' ');
    line = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      if (line[i + 1] == 'f' && i + 2 < line.size()) {
        i += 2;
        out += ' ';
        continue;
      }
      if (line[i + 1] == '-') {
        out += '-';
        ++i;
        continue;
      }
    }
    out += line[i] == '"' || line[i] == ',' || line[i] == '[' || line[i] == ']' || line[i] == '|' ? ' ' : line[i];
  }
  std::vector<std::string> words;
  std::istringstream in(out);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

Page ReadPage(const std::string& name) {
  const std::string text = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/" + name);
  EXPECT_FALSE(text.empty()) << name;
  Page page;
  std::string section;
  bool labelNext = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
      labelNext = false;
      continue;
    }
    if (line == ".TP" || line == ".TQ") {
      labelNext = true;
      continue;
    }
    const std::vector<std::string> words = TroffWords(line);
    if (labelNext) {
      page.labels[section].insert(words.begin(), words.end());
      labelNext = false;
    }
    if (section == "SYNOPSIS") page.synopsis.insert(words.begin(), words.end());
  }
  return page;
}

TEST(ManualPage, EveryCommandWordTheParserTakesIsDocumented) {
  const Page page = ReadPage("voltari.6.in");
  ASSERT_FALSE(CommandWords().empty());
  std::set<std::string> taken;
  for (const CommandWordSpec& w : CommandWords()) {
    const std::string word(w.text);
    taken.insert(word);
    SCOPED_TRACE(word);
    EXPECT_TRUE(page.labels.at("OPTIONS").contains(word)) << "no paragraph under OPTIONS";
    EXPECT_TRUE(page.synopsis.contains(word)) << "not in the SYNOPSIS";
  }
  // The other way round: an option the page describes is one the door takes.
  for (const std::string& label : page.labels.at("OPTIONS")) {
    const bool isWord = std::all_of(label.begin(), label.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
    });
    if (!isWord || label.size() < 3) continue;
    EXPECT_TRUE(taken.contains(label)) << label << " is not a word the door takes";
  }
}

TEST(ManualPage, EveryVariableTheDoorReadsIsDocumented) {
  const Page page = ReadPage("voltari.6.in");
  ASSERT_FALSE(EnvironmentNames().empty());
  for (std::string_view name : EnvironmentNames()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(page.labels.at("ENVIRONMENT").contains(std::string(name)));
  }
}

// The list holds only while every read goes through it: no source file of the door or the
// watcher reads the environment itself, but the one behind EnvValue.
TEST(ManualPage, TheEnvironmentIsReadOnlyThroughTheList) {
  namespace fs = std::filesystem;
  size_t files = 0;
  for (const char* folder : {"door", "game", "platform", "scores", "util", "watch"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VOLTARI_SOURCE_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !(name.ends_with(".cpp") || name.ends_with(".h"))) continue;
      ++files;
      const std::string rel = fs::relative(entry.path(), VOLTARI_SOURCE_DIR).string();
      const std::string text = ReadFile(entry.path().string());
      EXPECT_EQ(text.find("getenv(") != std::string::npos, rel == "platform/env.cpp") << rel;
    }
  }
  EXPECT_GT(files, 20u);
}

TEST(ManualPage, EveryDropFileTheReaderKnowsIsDocumented) {
  const Page page = ReadPage("voltari.6.in");
  // The reader's formats by the names it recognises (the patterns as the page writes them).
  for (const char* name : {"DOOR.SYS", "DOOR32.SYS", "PCBOARD.SYS", "AUNTIE.SYS", "CALLINFO.BBS", "SFDOORS.DAT",
                           "USERINFO.DAT", "TRIBBS.SYS", "CHAIN.TXT", "DORINFO", "JUMPER"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(page.labels.at("DROP FILES").contains(name));
  }
}

// The watcher reads the two variables through the door's list: each one the page names must
// change where the watcher looks, and must be a variable of that list.
TEST(ManualPage, TheWatchersVariablesAreTheOnesItReads) {
  const Page page = ReadPage("voltari-watch.6.in");
  const std::set<std::string>& documented = page.labels.at("ENVIRONMENT");
  EXPECT_EQ(documented, (std::set<std::string>{"LIB", "VOLTARI_WATCH_DIR"}));
  for (const std::string& name : documented) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(EnvironmentNames().begin(), EnvironmentNames().end(), name), EnvironmentNames().end());
  }
  unsetenv("VOLTARI_WATCH_DIR");
  setenv("LIB", "/srv/door", 1);
  const std::string fromLib = WatchFolder();
  setenv("VOLTARI_WATCH_DIR", "/run/voltari", 1);
  const std::string fromDir = WatchFolder();
  unsetenv("VOLTARI_WATCH_DIR");
  unsetenv("LIB");
  EXPECT_EQ(fromLib, "/srv/door/watch");
  EXPECT_EQ(fromDir, "/run/voltari");
  EXPECT_TRUE(page.labels.at("OPTIONS").contains("--help"));
}

// Both pages carry the release's date and version, filled in when installing.
TEST(ManualPage, HeadersAreFilledFromTheRelease) {
  for (const char* name : {"voltari.6.in", "voltari-watch.6.in", "voltari-league.6.in"}) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/" + name);
    const std::string th = text.substr(0, text.find('\n'));
    EXPECT_NE(th.find("\"@VOLTARI_RELEASE_DATE@\" \"Voltari @VOLTARI_VERSION@\""), std::string::npos) << th;
  }
}

}  // namespace
