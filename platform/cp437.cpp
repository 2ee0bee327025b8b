// Code page 437 as Unicode: the glyphs of the PC character set, 0-31 and 127 included.
#include "platform/cp437.h"

#include <array>
#include <climits>
#include <cwchar>
#include <locale.h>

namespace {

// Turns CP437 bytes into terminal text, starting from one table of 256 Unicode characters indexed
// by byte value. The UTF-8 forms are encoded from it at compile time; the locale's one-byte forms
// are worked out from its upper half on first use. The two glyph lookups return views into those
// static tables, and the append functions add to the caller's string without clearing it. One
// append lets control bytes through so that escape sequences still work, the other blanks them.
constexpr char16_t kCp437[256] = {
    // 0x00: NUL shows blank, then the PC symbols of the control bytes
    u' ',
    u'☺',
    u'☻',
    u'♥',
    u'♦',
    u'♣',
    u'♠',
    u'•',
    u'◘',
    u'○',
    u'◙',
    u'♂',
    u'♀',
    u'♪',
    u'♫',
    u'☼',
    u'►',
    u'◄',
    u'↕',
    u'‼',
    u'¶',
    u'§',
    u'▬',
    u'↨',
    u'↑',
    u'↓',
    u'→',
    u'←',
    u'∟',
    u'↔',
    u'▲',
    u'▼',
    u' ',
    u'!',
    u'"',
    u'#',
    u'$',
    u'%',
    u'&',
    u'\'',
    u'(',
    u')',
    u'*',
    u'+',
    u',',
    u'-',
    u'.',
    u'/',
    u'0',
    u'1',
    u'2',
    u'3',
    u'4',
    u'5',
    u'6',
    u'7',
    u'8',
    u'9',
    u':',
    u';',
    u'<',
    u'=',
    u'>',
    u'?',
    u'@',
    u'A',
    u'B',
    u'C',
    u'D',
    u'E',
    u'F',
    u'G',
    u'H',
    u'I',
    u'J',
    u'K',
    u'L',
    u'M',
    u'N',
    u'O',
    u'P',
    u'Q',
    u'R',
    u'S',
    u'T',
    u'U',
    u'V',
    u'W',
    u'X',
    u'Y',
    u'Z',
    u'[',
    u'\\',
    u']',
    u'^',
    u'_',
    u'`',
    u'a',
    u'b',
    u'c',
    u'd',
    u'e',
    u'f',
    u'g',
    u'h',
    u'i',
    u'j',
    u'k',
    u'l',
    u'm',
    u'n',
    u'o',
    u'p',
    u'q',
    u'r',
    u's',
    u't',
    u'u',
    u'v',
    u'w',
    u'x',
    u'y',
    u'z',
    u'{',
    u'|',
    u'}',
    u'~',
    u'⌂',
    // 0x80
    u'Ç',
    u'ü',
    u'é',
    u'â',
    u'ä',
    u'à',
    u'å',
    u'ç',
    u'ê',
    u'ë',
    u'è',
    u'ï',
    u'î',
    u'ì',
    u'Ä',
    u'Å',
    u'É',
    u'æ',
    u'Æ',
    u'ô',
    u'ö',
    u'ò',
    u'û',
    u'ù',
    u'ÿ',
    u'Ö',
    u'Ü',
    u'¢',
    u'£',
    u'¥',
    u'₧',
    u'ƒ',
    u'á',
    u'í',
    u'ó',
    u'ú',
    u'ñ',
    u'Ñ',
    u'ª',
    u'º',
    u'¿',
    u'⌐',
    u'¬',
    u'½',
    u'¼',
    u'¡',
    u'«',
    u'»',
    u'░',
    u'▒',
    u'▓',
    u'│',
    u'┤',
    u'╡',
    u'╢',
    u'╖',
    u'╕',
    u'╣',
    u'║',
    u'╗',
    u'╝',
    u'╜',
    u'╛',
    u'┐',
    u'└',
    u'┴',
    u'┬',
    u'├',
    u'─',
    u'┼',
    u'╞',
    u'╟',
    u'╚',
    u'╔',
    u'╩',
    u'╦',
    u'╠',
    u'═',
    u'╬',
    u'╧',
    u'╨',
    u'╤',
    u'╥',
    u'╙',
    u'╘',
    u'╒',
    u'╓',
    u'╫',
    u'╪',
    u'┘',
    u'┌',
    u'█',
    u'▄',
    u'▌',
    u'▐',
    u'▀',
    u'α',
    u'ß',
    u'Γ',
    u'π',
    u'Σ',
    u'σ',
    u'µ',
    u'τ',
    u'Φ',
    u'Θ',
    u'Ω',
    u'δ',
    u'∞',
    u'φ',
    u'ε',
    u'∩',
    u'≡',
    u'±',
    u'≥',
    u'≤',
    u'⌠',
    u'⌡',
    u'÷',
    u'≈',
    u'°',
    u'∙',
    u'·',
    u'√',
    u'ⁿ',
    u'²',
    u'■',
    u'\u00A0',
};

// Three bytes hold the UTF-8 form of every table entry; there is no terminating NUL, so `length`
// must go along with `bytes`.
struct Utf8Glyph {
  char bytes[3];
  uint8_t length;
};

// Picks the UTF-8 length by value: é (U+00E9) takes the two-byte branch and gives C3 A9.
// Surrogates are not handled, so the table must hold none.
constexpr Utf8Glyph Encode(char16_t c) {
  Utf8Glyph g{};
  if (c < 0x80) {
    g.bytes[0] = static_cast<char>(c);
    g.length = 1;
  } else if (c < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    g.length = 2;
  } else {
    // The top 4 bits, then two groups of 6: █ (U+2588) gives E2 96 88.
    g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    g.length = 3;
  }
  return g;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = [] {
  std::array<Utf8Glyph, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Encode(kCp437[i]);
  return t;
}();

// Bytes 128-255 in the locale's character set, worked out once. The process's own locale is
// left alone (the door's case rules must not change with the sysop's): the conversion runs
// under a locale object of this thread only.
struct LocaleGlyphs {
  char bytes[128];
  LocaleGlyphs() {
    // Stands for every character the locale cannot give, and for all 128 when the locale cannot be
    // opened.
    for (char& c : bytes) c = '?';
    const locale_t sysop = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (sysop == static_cast<locale_t>(nullptr)) return;
    const locale_t was = uselocale(sysop);
    for (int b = 0x80; b < 0x100; ++b) {
      char out[MB_LEN_MAX];
      // A fresh state for each character, so a failed conversion cannot affect the next one.
      std::mbstate_t state{};
      const size_t n = std::wcrtomb(out, static_cast<wchar_t>(kCp437[b]), &state);
      const auto byte = static_cast<unsigned char>(out[0]);
      // The length test drops both failures, which return (size_t)-1, and multibyte results; under
      // a UTF-8 locale all 128 entries therefore stay "?".
      if (n == 1 && byte >= 0x20 && byte != 0x7F) bytes[b - 0x80] = out[0];
    }
    // The thread must leave the locale before it is freed; freeing one still in use is undefined.
    uselocale(was);
    freelocale(sysop);
  }
};

}  // namespace

// The table is built on the first call, so later changes to the environment have no effect. Bytes
// below 0x80 give an empty view, and callers must handle them themselves.
std::string_view Cp437GlyphLocale(uint8_t b) {
  static const LocaleGlyphs glyphs;
  return b < 0x80 ? std::string_view() : std::string_view(&glyphs.bytes[b - 0x80], 1);
}

std::string_view Cp437GlyphUtf8(uint8_t b) {
  const Utf8Glyph& g = kGlyphs[b];
  return std::string_view(g.bytes, g.length);
}

void Cp437AppendUtf8(std::string_view text, std::string& out) {
  // Only an estimate: 100 bytes reserve 150, while 100 block glyphs need 300, and the string then
  // grows by itself.
  out.reserve(out.size() + text.size() + text.size() / 2);
  // Read as unsigned char, since with a signed char bytes from 128 up would be negative and pass
  // the test below.
  for (unsigned char b : text) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else
      out += Cp437GlyphUtf8(b);
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  Cp437AppendUtf8(text, out);
  return out;
}

// A glyph may take three bytes in UTF-8, so the growth of `out` does not tell the columns; the
// length of `text` does.
void Cp437AppendPlainCells(std::string_view text, bool utf8, std::string& out) {
  for (unsigned char b : text) {
    if (b < 0x20 || b == 0x7F)
      out += ' ';
    else if (b >= 0x80)
      out += utf8 ? Cp437GlyphUtf8(b) : Cp437GlyphLocale(b);
    else
      out += static_cast<char>(b);
  }
}

// [SECTION] Terminals that are neither CP437 nor UTF-8

namespace {

// The line-drawing characters of CP437 as DEC special graphics (the character set ESC ( 0
// selects), double lines drawn single: a VT terminal has no double lines. Blocks and shades
// become the checkerboard. Then a few signs the DEC set also has (degree, plus-minus, less and
// greater or equal, pi, pound, the middle dots).
struct LineGlyph {
  uint8_t cp437;
  char dec;
  char ascii;
};
constexpr LineGlyph kLineGlyphs[] = {
    {0xB0, 'a', '#'},
    {0xB1, 'a', '#'},
    {0xB2, 'a', '#'},
    {0xDB, 'a', '#'},
    {0xB3, 'x', '|'},
    {0xBA, 'x', '|'},
    {0xC4, 'q', '-'},
    {0xCD, 'q', '='},
    {0xDA, 'l', '+'},
    {0xC9, 'l', '+'},
    {0xD5, 'l', '+'},
    {0xD6, 'l', '+'},
    {0xBF, 'k', '+'},
    {0xBB, 'k', '+'},
    {0xB8, 'k', '+'},
    {0xB7, 'k', '+'},
    {0xC0, 'm', '+'},
    {0xC8, 'm', '+'},
    {0xD4, 'm', '+'},
    {0xD3, 'm', '+'},
    {0xD9, 'j', '+'},
    {0xBC, 'j', '+'},
    {0xBE, 'j', '+'},
    {0xBD, 'j', '+'},
    {0xC3, 't', '+'},
    {0xCC, 't', '+'},
    {0xC6, 't', '+'},
    {0xC7, 't', '+'},
    {0xB4, 'u', '+'},
    {0xB9, 'u', '+'},
    {0xB5, 'u', '+'},
    {0xB6, 'u', '+'},
    {0xC2, 'w', '+'},
    {0xCB, 'w', '+'},
    {0xD1, 'w', '+'},
    {0xD2, 'w', '+'},
    {0xC1, 'v', '+'},
    {0xCA, 'v', '+'},
    {0xCF, 'v', '+'},
    {0xD0, 'v', '+'},
    {0xC5, 'n', '+'},
    {0xCE, 'n', '+'},
    {0xD7, 'n', '+'},
    {0xD8, 'n', '+'},
    // Signs the DEC set has as well, for a terminal whose own set lacks them.
    {0xF8, 'f', 0},
    {0xF1, 'g', 0},
    {0xF3, 'y', '<'},
    {0xF2, 'z', '>'},
    {0xE3, '{', 0},
    {0x9C, '}', 0},
    {0xFA, '~', '.'},
    {0xF9, '~', '.'},
};

struct VtGlyph {
  char dec = 0;     // the DEC special graphics character, 0 for none
  char ascii = 0;   // the ASCII stand-in for a line-drawing character, 0 for none
  char latin1 = 0;  // the same glyph in ISO 8859-1, 0 for none
};

constexpr std::array<VtGlyph, 128> kVtGlyphs = [] {
  std::array<VtGlyph, 128> t{};
  for (int b = 0x80; b < 0x100; ++b) {
    const char16_t u = kCp437[b];
    if (u >= 0xA0 && u <= 0xFF) t[static_cast<size_t>(b - 0x80)].latin1 = static_cast<char>(u);
  }
  for (const LineGlyph& g : kLineGlyphs) {
    t[static_cast<size_t>(g.cp437 - 0x80)].dec = g.dec;
    t[static_cast<size_t>(g.cp437 - 0x80)].ascii = g.ascii;
  }
  return t;
}();

constexpr char kDecOn[] = "\x1b(0";
constexpr char kDecOff[] = "\x1b(B";

}  // namespace

char Cp437DecGraphic(uint8_t b) { return b < 0x80 ? 0 : kVtGlyphs[b - 0x80].dec; }

void Cp437AppendVt(std::string_view text, bool decLines, std::string& out) {
  out.reserve(out.size() + text.size() + text.size() / 2);
  bool dec = false;
  for (unsigned char b : text) {
    if (b < 0x80) {
      if (dec) out += kDecOff;
      dec = false;
      out += static_cast<char>(b);
      continue;
    }
    const VtGlyph& g = kVtGlyphs[b - 0x80];
    if (decLines && g.dec != 0 && g.latin1 == 0) {
      if (!dec) out += kDecOn;
      dec = true;
      out += g.dec;
      continue;
    }
    if (dec) out += kDecOff;
    dec = false;
    out += g.latin1 != 0 ? g.latin1 : g.ascii != 0 ? g.ascii : '?';
  }
  if (dec) out += kDecOff;
}
