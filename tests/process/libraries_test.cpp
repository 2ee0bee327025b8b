// The libraries the door loads at every start: the C library alone. Each other one costs every
// node its relocated pages and the start-up its mappings (the maths library came back once
// through one rounding call of the league's).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The NEEDED entries of a binary's dynamic section, as readelf lists them.
std::vector<std::string> NeededLibraries(const std::string& binary) {
  std::vector<std::string> needed;
  FILE* p = popen(("readelf -d '" + binary + "'").c_str(), "r");
  if (!p) return needed;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "readelf failed on " << binary;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)");
    const size_t from = line.find('[', open == std::string::npos ? line.size() : open);
    const size_t to = line.find(']', from == std::string::npos ? line.size() : from);
    if (to != std::string::npos) needed.push_back(line.substr(from + 1, to - from - 1));
  }
  return needed;
}

TEST(DoorBinary, LoadsTheCLibraryAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build loads its runtimes and a shared libstdc++";
#endif
  const std::vector<std::string> needed = NeededLibraries(VOLTARI_BINARY);
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed)
    EXPECT_TRUE(library == "libc.so.6" || library.rfind("ld-linux", 0) == 0) << library;
}

}  // namespace
