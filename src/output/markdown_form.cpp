#include "output/markdown_form.h"

#include "common/byte_blocks.h"
#include "common/bytes.h"
#include "output/text_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// What the escaper keeps from one piece of an output to the next. Where a
// byte's escape depends on the text before it, that text is looked up in
// the piece, and in what the last piece ended with.
struct MarkdownState {
  enum Where : unsigned char { TEXT, MARK, MARKUP };
  Where where = TEXT;
  unsigned char markup = 0;    // what the markup in hand is
  bool lineStart = true;       // no text yet on this line, or in this note
  bool indented = false;       // a note's or an item's next lines are indented
  bool afterReference = false; // the last bytes were a reference
  bool afterCr = false;        // the last text byte was a CR: an LF is its
  bool endedLine = false;      // what was written ends with a line end
  bool crlf = false;           // every line end is CR LF, else LF
  bool awaitingText = false;   // a note's or an item's text has not begun:
                               // its line ends are left out
  unsigned char box = 0;       // how far a task's box has come ([ ] or [x])
  // What the last piece's text ended with: its last byte, its last word
  // (letters, digits, periods: its last 7 bytes packed from the lowest,
  // the oldest; a length past 7 says it began before them), the letters
  // and digits after its last colon (-1 when there was none: a short code
  // :smile:), and the letters and digits its last line began with while nothing
  // else came (0 when it began otherwise, or is done: 1. a) iv.).
  unsigned char last = 0;
  unsigned long long word = 0;
  unsigned wordLength = 0;
  int sinceColon = -1;
  unsigned lead = 0;
  bool leadDigits = false, leadRoman = false; // all digits, all numerals
};

// What a mark says of the markup it opens, and so how the text after it
// goes on: a reference or a note's start holds the note's label (12a),
// an item's start nothing, and a heading or a close the lines to write.
// Any mark but a reference starts a line that is no note's.
constexpr unsigned char REFERENCE = 'r'; // [^label]
constexpr unsigned char NOTE = 'n';      // a blank line, then [^label]:
constexpr unsigned char ITEM = 'i';      // on a line of its own, "- "
constexpr unsigned char CLOSE = 'c';   // a line end, if the last line has none
constexpr unsigned char LITERAL = '='; // the document's own CODE_OPEN, text
constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

// The lines of a note or an item after its first: indented by four, so
// that pandoc keeps them in it, and no more, so that none is code.
constexpr char INDENT[] = "    ";

enum ByteClass : unsigned char {
  PLAIN,    // never markup: letters, digits, spaces, most punctuation
  ESCAPED,  // escaped wherever it stands
  DOUBLED,  // escaped after its like, -- and ... (smart typography), and
            // a period after an abbreviation or a line's marker
  CLOSING,  // a colon after a reference or a short code, a parenthesis
            // after a line's marker
  LINE_END, // CR or LF
  MARKED,   // CODE_OPEN: the writers' mark
};

// What a byte is to the escaper: its class, and what it is to the words,
// short codes, lines' leads and line starts it may be in.
enum ByteKind : unsigned char {
  WORD = 1,       // in pandoc's word: letters, digits (a byte above 0x7F is
                  // some letter) and periods; the writers' mark ends one
  SHORT_CODE = 2, // in an emoji's short code, between its colons
  ALPHANUMERIC = 4,
  DIGIT = 8,
  ROMAN = 16,      // a roman numeral's letter
  OPENS_BLOCK = 32 // at a line's start, would open a list, a definition, a
                   // title block, a heading's underline or an example list
};

struct ClassTable {
  ByteClass of[256] = {};
  unsigned char kinds[256] = {};
  constexpr ClassTable() {
    for (unsigned char byte : std::string_view("*_[]<>#$@^~|\\`\"'&"))
      of[byte] = ESCAPED;
    for (unsigned char byte : std::string_view("-."))
      of[byte] = DOUBLED;
    for (unsigned char byte : std::string_view(":)"))
      of[byte] = CLOSING;
    of[CR] = of[LF] = LINE_END;
    of[CODE_OPEN] = MARKED;
    for (unsigned byte = 0; byte < 256; ++byte) {
      bool digit = byte >= '0' && byte <= '9';
      bool letter =
          (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
      unsigned char kind = 0;
      if (digit || letter)
        kind |= ALPHANUMERIC | SHORT_CODE | WORD;
      if (digit)
        kind |= DIGIT;
      if (byte == '.' || (byte >= 0x80 && byte != CODE_OPEN))
        kind |= WORD;
      if (byte == '_' || byte == '+' || byte == '-')
        kind |= SHORT_CODE;
      kinds[byte] = kind;
    }
    for (unsigned char byte : std::string_view("ivxlcdmIVXLCDM"))
      kinds[byte] |= ROMAN;
    for (unsigned char byte : std::string_view("-+:%=("))
      kinds[byte] |= OPENS_BLOCK;
  }
};

constexpr ClassTable CLASSES;

bool Is(unsigned char byte, ByteKind kind) {
  return (CLASSES.kinds[byte] & kind) != 0;
}

bool IsAlphanumeric(unsigned char byte) { return Is(byte, ALPHANUMERIC); }

// pandoc's smart typography joins an abbreviation to the next word with a
// no-break space. These are pandoc's own (its data file), each without
// its last period.
constexpr std::string_view ABBREVIATIONS[] = {
    "aet",  "aetat", "al",   "Apr",  "Aug",  "bk",   "Bros", "c",    "Capt",
    "cf",   "ch",    "chap", "chs",  "Co",   "col",  "Corp", "cp",   "d",
    "Dec",  "Dr",    "e.g",  "ed",   "eds",  "esp",  "f",    "fasc", "Feb",
    "ff",   "fig",   "fl",   "fol",  "fols", "Fr",   "Gen",  "Gov",  "Hon",
    "i.e",  "ill",   "Inc",  "incl", "Jan",  "Jr",   "Jul",  "Jun",  "Ltd",
    "M.A",  "M.D",   "Mar",  "Mr",   "Mrs",  "Ms",   "n",    "n.b",  "nn",
    "No",   "Nov",   "Oct",  "p",    "Ph.D", "pp",   "Pres", "Prof", "pt",
    "q.v",  "Rep",   "Rev",  "s.v",  "s.vv", "saec", "sec",  "Sen",  "Sep",
    "Sept", "Sgt",   "Sr",   "St",   "univ", "viz",  "vol",  "vs",
};

constexpr unsigned long long Packed(std::string_view word) {
  unsigned long long packed = 0;
  for (std::size_t i = 0; i < word.size(); ++i)
    packed |=
        static_cast<unsigned long long>(static_cast<unsigned char>(word[i]))
        << 8 * i;
  return packed;
}

// The abbreviations, packed as a state packs a word, in a table of their
// hashes: a word is looked up in a multiply and a compare or two.
constexpr std::size_t ABBREVIATION_SLOTS = 256;

constexpr std::size_t SlotOf(unsigned long long packed) {
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ull) >> 56);
}

constexpr auto ABBREVIATION_TABLE = [] {
  std::array<unsigned long long, ABBREVIATION_SLOTS> slots{};
  for (std::string_view abbreviation : ABBREVIATIONS) {
    std::size_t slot = SlotOf(Packed(abbreviation));
    while (slots[slot] != 0)
      slot = (slot + 1) % ABBREVIATION_SLOTS;
    slots[slot] = Packed(abbreviation);
  }
  return slots;
}();

bool IsAbbreviation(unsigned long long packed) {
  for (std::size_t slot = SlotOf(packed); ABBREVIATION_TABLE[slot] != 0;
       slot = (slot + 1) % ABBREVIATION_SLOTS)
    if (ABBREVIATION_TABLE[slot] == packed)
      return true;
  return false;
}

// The last bytes of a word that a state carries over to the next piece:
// more than the longest abbreviation and the byte before it.
constexpr unsigned WORD_ROOM = 7;

// The length of the longest abbreviation, without its period.
constexpr unsigned LONGEST_ABBREVIATION = 5;
static_assert(std::ranges::all_of(ABBREVIATIONS, [](std::string_view word) {
  return word.size() <= LONGEST_ABBREVIATION;
}));
static_assert(WORD_ROOM > LONGEST_ABBREVIATION);

// A line's lead longer than this makes no list's marker.
constexpr std::size_t LEAD_ROOM = 16;

// A task's box at an item's start, [ ] or [x] and a space: pandoc reads
// it as a box however it is escaped, but not with that space escaped (to
// pandoc a no-break space). The box's steps: the [ wanted, spaces or one x
// or X inside, ] wanted after the x, the space wanted.
enum BoxStep : unsigned char { NO_BOX, OPENING, INSIDE, MARKED_X, CLOSED };

BoxStep NextBoxStep(BoxStep step, unsigned char byte) {
  switch (step) {
  case OPENING:
    return byte == '[' ? INSIDE : NO_BOX;
  case INSIDE:
    return byte == ' '                  ? INSIDE
           : byte == 'x' || byte == 'X' ? MARKED_X
           : byte == ']'                ? CLOSED
                                        : NO_BOX;
  case MARKED_X:
    return byte == ']' ? CLOSED : NO_BOX;
  default:
    return NO_BOX;
  }
}

// One call's pass over a piece: the state, where the piece starts and
// ends, where its bytes go, and where the lead of a line begun in this
// piece starts.
struct Pass {
  MarkdownState &state;
  const unsigned char *start, *end;
  unsigned char *out, *outStart;
  const unsigned char *leadAt = nullptr;
};

// The letters and digits a line begins with, up to at, while nothing else
// has come: with a period or parenthesis at at, a list's marker as pandoc
// reads one (up to nine digits, one letter, roman numerals).
bool LeadsAList(const Pass &pass, const unsigned char *at) {
  const MarkdownState &state = pass.state;
  if (!pass.leadAt && state.lead == 0)
    return false;
  const unsigned char *from = pass.leadAt ? pass.leadAt : pass.start;
  if (static_cast<std::size_t>(at - from) > LEAD_ROOM)
    return false;
  unsigned count = pass.leadAt ? 0 : state.lead;
  bool digits = pass.leadAt || state.leadDigits;
  bool roman = pass.leadAt || state.leadRoman;
  for (; from != at; ++from, ++count) {
    if (!IsAlphanumeric(*from))
      return false;
    digits = digits && Is(*from, DIGIT);
    roman = roman && Is(*from, ROMAN);
  }
  return count > 0 && ((digits && count <= 9) || count == 1 || roman);
}

// pandoc joins an abbreviation only to a word after white space; the end
// of the piece may be followed by some.
bool BeforeWhiteSpace(const Pass &pass, const unsigned char *at) {
  if (at + 1 == pass.end)
    return true;
  unsigned char next = at[1];
  return next == ' ' || next == '\t' || next == CR || next == LF;
}

// The text byte before at.
unsigned char Before(const Pass &pass, const unsigned char *at) {
  if (at == pass.start)
    return pass.state.last;
  return at[-1] == CODE_OPEN ? 0 : at[-1];
}

// The last bytes of the word before at, the nearest first: up to one more
// than the longest abbreviation, and whether the word began before them.
struct WordTail {
  unsigned char bytes[LONGEST_ABBREVIATION + 1];
  unsigned length = 0;
  bool longer = false;
};

WordTail TailBefore(const Pass &pass, const unsigned char *at) {
  WordTail tail;
  while (tail.length < std::size(tail.bytes)) {
    if (at == pass.start) { // the word may have begun in the last piece
      const MarkdownState &state = pass.state;
      unsigned kept = std::min(state.wordLength, WORD_ROOM);
      while (tail.length < std::size(tail.bytes) && kept > 0)
        tail.bytes[tail.length++] =
            static_cast<unsigned char>(state.word >> 8 * --kept);
      tail.longer = kept > 0 || state.wordLength > WORD_ROOM;
      return tail;
    }
    if (!Is(*--at, WORD))
      return tail;
    tail.bytes[tail.length++] = *at;
  }
  tail.longer = true;
  return tail;
}

// pandoc takes a word from after any byte that is not a letter, a digit or
// a lone period, an escape among them: so an abbreviation counts at the
// word's start, or after a period or a letter above 0x7F within it.
bool EndsAnAbbreviation(const WordTail &tail) {
  unsigned long long word = 0;
  for (unsigned length = 1;
       length <= std::min(tail.length, LONGEST_ABBREVIATION); ++length) {
    word = word << 8 | tail.bytes[length - 1];
    bool starts = length < tail.length ? !IsAlphanumeric(tail.bytes[length])
                                       : !tail.longer;
    if (starts && IsAbbreviation(word))
      return true;
  }
  return false;
}

// gfm links a web name from its www. on.
bool EndsWww(const WordTail &tail) {
  return tail.length >= 3 &&
         std::all_of(tail.bytes, tail.bytes + 3,
                     [](unsigned char byte) { return (byte | 0x20) == 'w'; });
}

// Most periods end a sentence or stand inside a word: only one after a w
// or before white space has its word looked at.
bool PeriodIsEscaped(const Pass &pass, const unsigned char *at) {
  unsigned char before = Before(pass, at);
  if (before == '.' || LeadsAList(pass, at))
    return true;
  bool afterW = (before | 0x20) == 'w', spaced = BeforeWhiteSpace(pass, at);
  if (!afterW && !spaced)
    return false;
  WordTail tail = TailBefore(pass, at);
  return (afterW && EndsWww(tail)) || (spaced && EndsAnAbbreviation(tail));
}

// gfm links a URL from its scheme's :// on; at the piece's end the next
// byte is not known, and the colon is escaped all the same.
bool BeforeSlash(const Pass &pass, const unsigned char *at) {
  return at + 1 == pass.end || at[1] == '/';
}

// How many short code bytes come before at since a colon; -1 without one.
int SinceColon(const Pass &pass, const unsigned char *at) {
  const unsigned char *from = at;
  while (from != pass.start && Is(from[-1], SHORT_CODE))
    --from;
  int count = static_cast<int>(at - from);
  if (from == pass.start)
    return pass.state.sinceColon < 0 ? -1 : pass.state.sinceColon + count;
  return from[-1] == ':' ? count : -1;
}

bool IsEscaped(const Pass &pass, const unsigned char *at) {
  unsigned char byte = *at;
  switch (CLASSES.of[byte]) {
  case ESCAPED:
    return true;
  case DOUBLED:
    return byte == '.' ? PeriodIsEscaped(pass, at) : Before(pass, at) == byte;
  case CLOSING:
    return byte == ':' ? pass.state.afterReference ||
                             SinceColon(pass, at) > 0 || BeforeSlash(pass, at)
                       : LeadsAList(pass, at);
  default:
    return false;
  }
}

// Writes a short text of the escaper's own, its size known where written.
template <std::size_t Size> void Put(Pass &pass, const char (&text)[Size]) {
  std::memcpy(pass.out, text, Size - 1);
  pass.out += Size - 1;
}

// A line end as the state writes them.
void PutLineEnd(Pass &pass) {
  if (pass.state.crlf)
    *pass.out++ = CR;
  *pass.out++ = LF;
}

void PutText(Pass &pass, unsigned char byte, bool escaped) {
  MarkdownState &state = pass.state;
  state.box = NextBoxStep(static_cast<BoxStep>(state.box), byte);
  state.afterReference = false;
  if (escaped)
    *pass.out++ = '\\';
  *pass.out++ = byte;
}

// No line begun here goes on: its lead is over.
void EndLead(Pass &pass) {
  pass.leadAt = nullptr;
  pass.state.lead = 0;
}

// The start of a line, or of a note's or an item's text: spaces before its
// text are left out (four would make code), what would open a block is
// escaped, and letters and digits begin the lead that a list's marker
// would be. A line end or a mark leaves the line still to start, as does
// the end of the piece. Answers where the text goes on.
const unsigned char *StartLine(Pass &pass, const unsigned char *at,
                               const unsigned char *end) {
  MarkdownState &state = pass.state;
  while (at != end && (*at == ' ' || *at == '\t'))
    ++at;
  if (at == end || CLASSES.of[*at] == LINE_END || CLASSES.of[*at] == MARKED)
    return at;
  unsigned char byte = *at;
  state.lineStart = false;
  state.awaitingText = false;
  if (state.box == OPENING && byte != '[')
    state.box = NO_BOX;
  if (Is(byte, OPENS_BLOCK)) {
    PutText(pass, byte, true);
    return at + 1;
  }
  if (IsAlphanumeric(byte))
    pass.leadAt = at;
  return at;
}

// A line end of the text: CR LF, LF, or a lone CR, which pandoc would drop
// and which so becomes CR LF; then the next line's start.
const unsigned char *PutLineEnd(Pass &pass, const unsigned char *at,
                                const unsigned char *end) {
  MarkdownState &state = pass.state;
  if (state.awaitingText) { // the note or item begins with its text
    state.afterCr = false;
    return StartLine(pass, at + 1, end);
  }
  bool cr = *at++ == CR;
  PutLineEnd(pass);
  if (state.indented)
    Put(pass, INDENT);
  if (cr && at != end && *at == LF)
    ++at;
  state.afterCr = cr && at == end;
  state.lineStart = true;
  state.afterReference = false;
  state.box = NO_BOX;
  EndLead(pass);
  return StartLine(pass, at, end);
}

// The mark that ends a markup sets how the text after it goes on.
const unsigned char *EndMarkup(Pass &pass, const unsigned char *at,
                               const unsigned char *end) {
  MarkdownState &state = pass.state;
  if (state.markup == REFERENCE)
    Put(pass, "]");
  else if (state.markup == NOTE)
    Put(pass, "]: ");
  state.where = MarkdownState::TEXT;
  state.afterReference = state.markup == REFERENCE;
  state.lineStart = state.markup != REFERENCE;
  state.box = state.markup == ITEM ? OPENING : NO_BOX;
  if (state.markup == REFERENCE)
    return at;
  state.indented = state.markup == NOTE || state.markup == ITEM;
  state.awaitingText = state.indented;
  return StartLine(pass, at, end);
}

// Copies markup up to its closing mark, the mark taken out, its line ends
// as the state says; answers where the text goes on.
const unsigned char *PutMarkup(Pass &pass, const unsigned char *at,
                               const unsigned char *end) {
  for (;;) {
    std::size_t size = static_cast<std::size_t>(end - at), length = size;
#ifdef VERBASCII_SSE2
    for (std::size_t i = 0; i < size; i += BYTE_BLOCK) {
      __m128i block = LoadBlock(at + i);
      StoreBlock(pass.out + i, block);
      unsigned stops = pass.state.crlf ? MatchesEither(block, CODE_OPEN, LF)
                                       : Matches(block, CODE_OPEN);
      if (stops != 0) {
        length = FirstMatch(i, stops, size);
        break;
      }
    }
#else
    const unsigned char *stop = at;
    while (stop != end && *stop != CODE_OPEN &&
           !(pass.state.crlf && *stop == LF))
      ++stop;
    length = static_cast<std::size_t>(stop - at);
    std::memcpy(pass.out, at, length);
#endif
    pass.out += length;
    at += length;
    if (at == end)
      return end;
    if (*at == CODE_OPEN)
      return EndMarkup(pass, at + 1, end);
    PutLineEnd(pass);
    ++at;
  }
}

// True when what was written so far ends with a line end.
bool EndsALine(const Pass &pass) {
  return pass.out != pass.outStart ? pass.out[-1] == LF : pass.state.endedLine;
}

// The document's own CODE_OPEN, a letter to pandoc.
const unsigned char *PutLiteral(Pass &pass, const unsigned char *at) {
  MarkdownState &state = pass.state;
  state.where = MarkdownState::TEXT;
  state.lineStart = state.awaitingText = false;
  PutText(pass, CODE_OPEN, false);
  return at;
}

// A mark's markup: what it is, then the markup itself, which the close
// leaves out after a line end.
const unsigned char *PutMarked(Pass &pass, const unsigned char *at,
                               const unsigned char *end) {
  MarkdownState &state = pass.state;
  EndLead(pass);
  state.where = MarkdownState::MARK;
  if (at == end)
    return end;
  if (*at == LITERAL)
    return PutLiteral(pass, at + 1);
  if (state.awaitingText && state.markup == NOTE)
    Put(pass, "&#32;"); // an empty note, which would take in what follows
  state.awaitingText = false;
  state.markup = *at++;
  state.where = MarkdownState::MARKUP;
  if (state.markup == NOTE || state.markup == ITEM)
    PutLineEnd(pass);
  if (state.markup == NOTE)
    PutLineEnd(pass);
  if (state.markup == REFERENCE || state.markup == NOTE)
    Put(pass, "[^");
  else if (state.markup == ITEM)
    Put(pass, "- ");
  if (state.markup != CLOSE || !EndsALine(pass))
    return PutMarkup(pass, at, end);
  unsigned char *written = pass.out;
  at = PutMarkup(pass, at, end);
  pass.out = written;
  return at;
}

// A byte that is not plain: a mark, a line end, or punctuation that may be
// escaped. Answers where the text goes on.
const unsigned char *PutSpecial(Pass &pass, const unsigned char *at,
                                const unsigned char *end) {
  switch (CLASSES.of[*at]) {
  case MARKED:
    return PutMarked(pass, at + 1, end);
  case LINE_END:
    return PutLineEnd(pass, at, end);
  default:
    PutText(pass, *at, IsEscaped(pass, at));
    return at + 1;
  }
}

// The space after a task's box: pandoc reads a box however it is escaped,
// but not before a space written as an entity (an escaped space is a
// no-break space to its markdown reader, a backslash to its gfm reader).
const unsigned char *PutBoxSpace(Pass &pass, const unsigned char *at) {
  if (*at == ' ')
    Put(pass, "&#32;");
  else
    Put(pass, "&#9;");
  pass.state.box = NO_BOX;
  pass.state.afterReference = false;
  return at + 1;
}

// A byte where the text is not plain: at a piece's start still to start a
// line or to take the LF of a CR, and in a task's box.
const unsigned char *PutTextByte(Pass &pass, const unsigned char *at,
                                 const unsigned char *end) {
  MarkdownState &state = pass.state;
  bool lfOfCr = *at == LF && state.afterCr;
  state.afterCr = false;
  if (lfOfCr)
    return at + 1; // the CR's line end has been written
  if (state.lineStart) {
    const unsigned char *next = StartLine(pass, at, end);
    if (next != at || !state.lineStart)
      return next;
  }
  if (CLASSES.of[*at] != PLAIN)
    return PutSpecial(pass, at, end);
  if (state.box == CLOSED && (*at == ' ' || *at == '\t'))
    return PutBoxSpace(pass, at);
  PutText(pass, *at, IsEscaped(pass, at));
  return at + 1;
}

// The word the state carries, one byte longer: its last WORD_ROOM bytes.
void AddToWord(MarkdownState &state, unsigned char byte) {
  auto wide = static_cast<unsigned long long>(byte);
  if (state.wordLength < WORD_ROOM)
    state.word |= wide << 8 * state.wordLength;
  else
    state.word = state.word >> 8 | wide << 8 * (WORD_ROOM - 1);
  state.wordLength = std::min(state.wordLength + 1, WORD_ROOM + 1);
}

// What the next piece needs to know of this one's text, at its end.
void CarryOver(Pass &pass, const unsigned char *end) {
  MarkdownState &state = pass.state;
  state.endedLine = EndsALine(pass);
  if (state.where != MarkdownState::TEXT) {
    state = {.where = state.where,
             .markup = state.markup,
             .indented = state.indented,
             .endedLine = state.endedLine,
             .crlf = state.crlf,
             .awaitingText = state.awaitingText};
    return;
  }
  state.last = Before(pass, end);
  const unsigned char *from = end;
  while (from != pass.start && end - from < WORD_ROOM && Is(from[-1], WORD))
    --from;
  bool longer = from != pass.start && Is(from[-1], WORD);
  if (from != pass.start) {
    state.word = 0;
    state.wordLength = 0;
  }
  for (; from != end; ++from)
    AddToWord(state, *from);
  if (longer)
    state.wordLength = WORD_ROOM + 1;
  state.sinceColon = SinceColon(pass, end);
  const unsigned char *leadFrom = pass.leadAt ? pass.leadAt : pass.start;
  if (!pass.leadAt && state.lead == 0)
    return;
  if (pass.leadAt)
    state.lead = 0, state.leadDigits = state.leadRoman = true;
  for (; leadFrom != end && state.lead <= LEAD_ROOM; ++leadFrom, ++state.lead) {
    if (!IsAlphanumeric(*leadFrom)) {
      state.lead = 0;
      return;
    }
    state.leadDigits = state.leadDigits && Is(*leadFrom, DIGIT);
    state.leadRoman = state.leadRoman && Is(*leadFrom, ROMAN);
  }
  if (state.lead > LEAD_ROOM)
    state.lead = 0;
}

#ifdef VERBASCII_SSE2

// A bit for each byte of the block that may not be plain: all but
// letters, digits, the space, and the bytes above 0x7F other than
// CODE_OPEN. The class table decides for each.
unsigned MayNotBePlain(__m128i block) {
  auto below = [](__m128i bytes, int bias, int count) {
    return _mm_cmplt_epi8(
        _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(bias))),
        _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  __m128i folded = _mm_or_si128(block, _mm_set1_epi8(0x20)); // A-Z as a-z
  __m128i alphanumeric =
      _mm_or_si128(below(folded, 128 - 'a', 26), below(block, 128 - '0', 10));
  __m128i space = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
  __m128i high = _mm_andnot_si128(
      _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(CODE_OPEN))),
      _mm_cmplt_epi8(block, _mm_setzero_si128()));
  __m128i plain = _mm_or_si128(_mm_or_si128(alphanumeric, space), high);
  return static_cast<unsigned>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
}

#endif

// One bit for each byte of the piece that may not be plain, from its
// first: most bytes are plain, and the escaper goes from mark to mark.
constexpr std::size_t CANDIDATE_WORDS = STREAM_BUFFER_SIZE / 64 + 2;
std::uint64_t Candidates[CANDIDATE_WORDS];

void MarkCandidates(std::span<const unsigned char> bytes) {
  std::size_t at = 0, size = bytes.size();
#ifdef VERBASCII_SSE2
  for (; at + 64 <= size; at += 64) {
    std::uint64_t word = 0;
    for (std::size_t block = 0; block < 64; block += BYTE_BLOCK)
      word |= std::uint64_t{MayNotBePlain(LoadBlock(&bytes[at + block]))}
              << block;
    Candidates[at / 64] = word;
  }
#endif
  Candidates[at / 64] = Candidates[at / 64 + 1] = 0; // and the word after
  for (; at < size; ++at)
    if (CLASSES.of[bytes[at]] != PLAIN)
      Candidates[at / 64] |= std::uint64_t{1} << at % 64;
}

// The next byte from at on that is not plain, or the end. The word after
// the one at's bit is in is looked at in the same step: most marks come
// within it.
const unsigned char *NextSpecial(const Pass &pass, const unsigned char *at,
                                 const unsigned char *end) {
  std::size_t index = static_cast<std::size_t>(at - pass.start);
  std::size_t size = static_cast<std::size_t>(end - pass.start);
  std::size_t word = index / 64;
  std::uint64_t bits = Candidates[word] & (~std::uint64_t{0} << index % 64);
  for (;;) {
    std::uint64_t next = Candidates[word + 1];
    while (bits == 0 && next == 0) {
      word += 2;
      if (word * 64 >= size)
        return end;
      bits = Candidates[word];
      next = Candidates[word + 1];
    }
    // countr_zero of an empty word is 64: the next word's, added only then.
    std::size_t first = static_cast<std::size_t>(std::countr_zero(bits)) +
                        (static_cast<std::size_t>(std::countr_zero(next)) &
                         -static_cast<std::size_t>(bits == 0));
    index = word * 64 + first;
    if (index >= size)
      return end;
    if (CLASSES.of[pass.start[index]] != PLAIN)
      return pass.start + index;
    if (bits != 0) {
      bits &= bits - 1;
    } else {
      ++word;
      bits = next & (next - 1);
    }
  }
}

// Copies the plain bytes from at up to the next that is not plain; 64
// bytes at a step, the output having that to spare and the input a
// stream's padding. Answers where they end.
const unsigned char *CopyPlainRun(Pass &pass, const unsigned char *at,
                                  const unsigned char *end) {
  const unsigned char *special = NextSpecial(pass, at, end);
  std::size_t length = static_cast<std::size_t>(special - at);
#ifdef VERBASCII_SSE2
  for (std::size_t i = 0; i < length; i += BYTE_QUAD)
    for (std::size_t block = 0; block < BYTE_QUAD; block += BYTE_BLOCK)
      StoreBlock(pass.out + i + block, LoadBlock(at + i + block));
#else
  std::memcpy(pass.out, at, length);
#endif
  pass.out += length;
  if (length > 0)
    pass.state.afterReference = false;
  return special;
}

// Text from one special byte to the next while the text is plain: no line
// to start, no markup, no box.
// Most lines of prose end in CR LF and the next begins with a letter:
// then the line end is written and the lead begins, and nothing more.
// Answers where the text goes on, or nullptr for any other line end.
const unsigned char *PutProseLineEnd(Pass &pass, const unsigned char *at,
                                     const unsigned char *end) {
  if (end - at < 3 || at[0] != CR || at[1] != LF || pass.state.indented ||
      !Is(at[2], ALPHANUMERIC))
    return nullptr;
  PutLineEnd(pass);
  pass.state.afterReference = false;
  pass.state.lead = 0;
  pass.leadAt = at + 2;
  return at + 2;
}

// A reference whose label lies whole in the piece: [^, the label, ].
// Answers where the text goes on, or nullptr for any other mark.
constexpr std::size_t LONGEST_LABEL = 32;

const unsigned char *PutWholeReference(Pass &pass, const unsigned char *at,
                                       const unsigned char *end) {
  if (at[0] != CODE_OPEN || end - at < 3 || at[1] != REFERENCE)
    return nullptr;
  const unsigned char *label = at + 2;
  std::size_t length = static_cast<std::size_t>(end - label);
#ifdef VERBASCII_SSE2
  std::uint64_t closes =
      Matches(LoadBlock(label), CODE_OPEN) |
      std::uint64_t{Matches(LoadBlock(label + BYTE_BLOCK), CODE_OPEN)}
          << BYTE_BLOCK;
  std::size_t close = static_cast<std::size_t>(std::countr_zero(closes));
#else
  const void *found =
      std::memchr(label, CODE_OPEN, std::min(length, LONGEST_LABEL));
  std::size_t close =
      found ? static_cast<std::size_t>(
                  static_cast<const unsigned char *>(found) - label)
            : LONGEST_LABEL;
#endif
  if (close >= length || close >= LONGEST_LABEL)
    return nullptr; // no label is so long: the general way
  Put(pass, "[^");
  std::memcpy(pass.out, label, LONGEST_LABEL);
  pass.out += close;
  *pass.out++ = ']';
  pass.state.afterReference = true;
  EndLead(pass);
  return label + close + 1;
}

const unsigned char *PutPlainText(Pass &pass, const unsigned char *at,
                                  const unsigned char *end) {
  const MarkdownState &state = pass.state;
  do {
    at = CopyPlainRun(pass, at, end);
    if (at == end)
      return end;
    if (const unsigned char *next = PutProseLineEnd(pass, at, end))
      at = next;
    else if (const unsigned char *after = PutWholeReference(pass, at, end))
      at = after;
    else
      at = PutSpecial(pass, at, end);
  } while (at != end && state.where == MarkdownState::TEXT &&
           !state.lineStart && state.box == NO_BOX);
  return at;
}

// The state of the escaper on OutFile's writes, started afresh for each
// output. A byte becomes at most MAX_ESCAPED_BYTE: a CR that ends a note's
// line becomes CR LF and the next line's indentation; the mark of a note's
// start becomes two line ends and [^, with ]: at its end. (A mark and its
// byte together, after an empty note, become &#32;, two line ends and [^:
// within twice that, or the room's 64 where a piece starts between them.)
MarkdownState State;

void StartMarkdown(bool crlf) { State = {.crlf = crlf}; }

// Runs of plain text go out as they are, markup as it is up to its mark;
// every other byte goes through the state. The bytes lie in a stream's
// buffer: whole blocks may be read past them, into its padding.
std::size_t EscapeMarkdown(std::span<const unsigned char> bytes,
                           unsigned char *out) {
  MarkdownState &state = State;
  Pass pass{state, bytes.data(), bytes.data() + bytes.size(), out, out};
  const unsigned char *in = bytes.data(), *end = in + bytes.size();
  MarkCandidates(bytes);
  while (in != end) {
    if (state.where == MarkdownState::MARK)
      in = PutMarked(pass, in, end);
    else if (state.where == MarkdownState::MARKUP)
      in = PutMarkup(pass, in, end);
    else if (state.lineStart || state.afterCr || state.box != NO_BOX)
      in = PutTextByte(pass, in, end);
    else
      in = PutPlainText(pass, in, end);
  }
  CarryOver(pass, end);
  return static_cast<std::size_t>(pass.out - out);
}

} // namespace

// A reference and a note's start hold the note's label, which the escaper
// writes as [^1a] and, after a blank line, as [^1a]: ; an item's start is
// a line of its own. Each note and each item begins with the line end of
// the one before it, so that neither needs a mark at its end; two line
// ends come before a heading, and one after the last section.
const OutputForm MARKDOWN_FORM = {
    .name = "markdown",
    .extension = ".md",
    .opening = "",
    .reference = {"\xAEr{n}\xAE", "\xAEr{n}a\xAE", "\xAEr{n}b\xAE"},
    .footnote = {"\xAEn{n}\xAE", "\xAEn{n}a\xAE", "\xAEn{n}b\xAE"},
    .footnoteEnd = "",
    .entryOpen = "\xAEi\xAE",
    .entryEnd = "",
    .codeOpenText = "\xAE=",
    .headings = {"", "", "", "\xAEh\n\n## Bibliography \\#1\n\xAE",
                 "\xAEh\n\n## Bibliography \\#2\n\xAE"},
    .closing = "\xAE"
               "c\n\xAE",
    .emptySections = false,
    .endMarkEndsNotes = false,
    .startEscaping = StartMarkdown,
    .escape = EscapeMarkdown,
};
