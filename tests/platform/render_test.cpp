// The renderer on a pty standing for the sysop's terminal: changed cells only, CP437 as
// UTF-8 or raw, and nothing from the line driving the terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/localside.h"
#include "platform/present.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "testkit/test_support.h"

namespace {

bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

struct Attached {
  PtyPair pty;
  explicit Attached(const char* lang) {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", lang, 1);
    ConsoleReset(80);
    EXPECT_TRUE(RenderAttach(pty.slave));
    DrainFd(pty.master, 20);
  }
  ~Attached() { RenderDetach(); }
};

TEST(Renderer, DrawsChangedCellsAsUtf8) {
  Attached t("en_US.UTF-8");
  ScreenSetCursor(3, 5);
  ScreenWriteDirect("\xC9\xCD\x01", 0x1F);
  RenderFlush();
  const std::string out = DrainFd(t.pty.master);
  EXPECT_TRUE(Has(out, "\x1b[3;5H"));
  EXPECT_TRUE(Has(out, "\x1b[0;1;37;44m"));
  EXPECT_TRUE(Has(out, "╔═☺"));
  EXPECT_LT(out.size(), 200u);  // the changed cells, not the whole screen
  RenderFlush();
  EXPECT_EQ(DrainFd(t.pty.master, 20), "");  // nothing changed, nothing sent
}

// Outside a UTF-8 locale a glyph is drawn as the locale's character, and the C locale has
// none above 127: never the raw byte, which an 8-bit VT terminal may read as a command
// (0x9B is CSI there). Line drawing the locale lacks is the terminal's own DEC line drawing,
// switched back to ASCII before the next other character.
TEST(Renderer, LocaleCharactersOutsideAUtf8Locale) {
  Attached t("C");
  ScreenWriteDirect("\xC9\x01\x9B", 0x07);
  RenderFlush();
  const std::string out = DrainFd(t.pty.master);
  EXPECT_TRUE(Has(out, "\x1b(0l\x1b(B ?"));
  for (const char* raw : {"\x01", "\xC9", "\x9B"}) EXPECT_FALSE(Has(out, raw)) << static_cast<int>(raw[0] & 0xFF);
}

TEST(Renderer, NothingFromTheLineDrivesTheTerminal) {
  Attached t("C.UTF-8");
  ConsoleWrite("\x1b]0;owned\x07\x1b[?1049l\x1b[31mred");
  RenderFlush();
  const std::string out = DrainFd(t.pty.master);
  EXPECT_FALSE(Has(out, "]0;"));
  EXPECT_FALSE(Has(out, "\x1b[?1049l"));
  EXPECT_TRUE(Has(out, "red"));
}

TEST(Renderer, DetachGivesTheTerminalBack) {
  PtyPair pty;
  ConsoleReset(80);
  ASSERT_TRUE(RenderAttach(pty.slave));
  EXPECT_TRUE(RenderAttached());
  EXPECT_TRUE(Has(DrainFd(pty.master), "\x1b[?1049h"));
  RenderDetach();
  RenderDetach();
  EXPECT_FALSE(RenderAttached());
  const std::string out = DrainFd(pty.master);
  EXPECT_TRUE(Has(out, "\x1b[0m"));
  EXPECT_TRUE(Has(out, "\x1b[?25h"));
  EXPECT_TRUE(Has(out, "\x1b[?1049l"));
}

// A held terminal gets nothing at all: not the alternate screen, no cells, and, never drawn on,
// nothing when it is let go. Released, it is drawn whole at the next flush.
TEST(Renderer, AHeldTerminalGetsNothingUntilReleased) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release);
    PtyPair pty;
    ConsoleReset(80);
    RenderHold(true);
    ASSERT_TRUE(RenderAttach(pty.slave));
    ScreenWriteDirect("held text", 0x07);
    RenderFlush();
    EXPECT_EQ(DrainFd(pty.master, 20), "");
    if (release) {
      RenderHold(false);
      RenderFlush();
      const std::string out = DrainFd(pty.master);
      EXPECT_TRUE(Has(out, "\x1b[?1049h"));
      EXPECT_TRUE(Has(out, "held text"));
    }
    RenderDetach();
    EXPECT_EQ(Has(DrainFd(pty.master, 20), "\x1b[?1049l"), release);
  }
}

// The screen model keeps cells and never draws: what a write changed, a bell included, reaches
// the terminal at the next present.
TEST(Renderer, WritesReachTheTerminalOnlyWhenPresented) {
  const struct {
    const char* what;
    void (*write)();
    const char* shown;
  } cases[] = {
      {"a direct write", [] { ScreenWriteDirect("direct", 0x07); }, "direct"},
      {"the console", [] { ConsoleWrite("console"); }, "console"},
      {"a bell", [] { ConsoleWrite("\a"); }, "\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Attached t("C.UTF-8");
    c.write();
    EXPECT_EQ(DrainFd(t.pty.master, 20), "");
    PresentViews();
    EXPECT_TRUE(Has(DrainFd(t.pty.master), c.shown));
  }
}

TEST(Renderer, FullFrameAndCursor) {
  ConsoleReset(80);
  ScreenSetCursor(25, 1);
  ScreenWriteDirect("\xB0status", 0x70);
  ScreenSetCursor(10, 20);
  ScreenSetCursorVisible(false);
  const std::string utf8 = RenderFullFrame(true);
  EXPECT_TRUE(Has(utf8, "░status"));
  EXPECT_TRUE(Has(utf8, "\x1b[25;1H"));
  EXPECT_EQ(utf8.substr(utf8.size() - 8), "\x1b[10;20H");  // hidden: no show at the end
  // Without UTF-8 the glyph is the locale's character for it, or the terminal's own line
  // drawing where the locale has none: never the raw byte, nor "?" for a line or a shade.
  const std::string plain = RenderFullFrame(false);
  const std::string local(Cp437GlyphLocale(0xB0));
  EXPECT_TRUE(Has(plain, (local == "?" ? std::string("\x1b(0a\x1b(B") : local) + "status")) << plain;
  EXPECT_FALSE(Has(plain, "\xB0"));
  ScreenSetCursorVisible(true);
  EXPECT_EQ(RenderFullFrame(true).substr(RenderFullFrame(true).size() - 6), "\x1b[?25h");
}

TEST(Renderer, ARedrawRequestDrawsTheWholeScreenAgain) {
  Attached t("C.UTF-8");
  ScreenWriteDirect("x", 0x07);
  RenderFlush();
  DrainFd(t.pty.master);
  RenderFlush();
  EXPECT_EQ(DrainFd(t.pty.master, 20), "");
  RenderRequestRedraw();
  RenderFlush();
  EXPECT_TRUE(Has(DrainFd(t.pty.master), "\x1b[2J"));
}

TEST(Renderer, NotATerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(RenderAttach(p[1]));
  EXPECT_FALSE(RenderAttached());
  close(p[0]);
  close(p[1]);
}

TEST(Cp437, GlyphsAndConversion) {
  const struct {
    uint8_t b;
    const char* utf8;
  } glyphs[] = {{0x01, "☺"}, {0x03, "♥"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"},
                {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFE, "■"}, {'A', "A"}};
  for (const auto& g : glyphs) EXPECT_EQ(Cp437GlyphUtf8(g.b), g.utf8) << int(g.b);
  EXPECT_EQ(Cp437ToUtf8("\x1b[1;33m\xC9\xCD\xBB\r\n\x07"), "\x1b[1;33m╔═╗\r\n\x07");
}

TEST(LocalSide, TakesTheTerminalOnlyWhenTheLineIsNotOnIt) {
  PtyPair pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  // In a child, whose stdin and stdout become the pty.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    LocalSideOpen(true);
    bool ok = !RenderAttached() && KeyboardFd() == -1;
    LocalSideOpen(false);
    ok = ok && RenderAttached() && KeyboardFd() == 0;
    LocalSideClose();
    LocalSideClose();
    termios after{};
    tcgetattr(0, &after);
    ok = ok && !RenderAttached() && after.c_lflag == before.c_lflag;
    _exit(ok ? 0 : 1);
  }
  DrainFd(pty.master, 200);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A resized terminal has lost what was drawn on it: the local side draws it all again.
TEST(LocalSide, ADrawnTerminalIsRedrawnAfterAResize) {
  PtyPair pty;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    LocalSideOpen(false);
    RenderFlush();
    // A drag: several resizes in a row, then the window keeps its size. The redraw waits for
    // the window to settle, then comes once.
    for (int i = 0; i < 5; ++i) {
      raise(SIGWINCH);
      RenderFlush();
    }
    for (int i = 0; i < 100; ++i) {
      usleep(10000);
      RenderFlush();
    }
    LocalSideClose();
    _exit(0);
  }
  std::string out;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) out += DrainFd(pty.master, 20);
  out += DrainFd(pty.master, 50);
  size_t clears = 0;
  for (size_t at = out.find("\x1b[2J"); at != std::string::npos; at = out.find("\x1b[2J", at + 1)) ++clears;
  EXPECT_EQ(clears, 2u) << "the first drawing and one redraw after the resizes";
}

}  // namespace
