#include "common/markdown_text.h"

#include "common/bytes.h"

#include <cstring>
#include <string_view>

namespace {

// What a mark says of the markup it opens, and so how the text after it
// goes on. Any other mark ('e' after a note or an item, 'h' before a
// heading or between sections) starts a line that is no note's.
constexpr unsigned char REFERENCE = 'r'; // a footnote's reference
constexpr unsigned char NOTE = 'n';      // a note's start
constexpr unsigned char ITEM = 'i';      // a bibliography item's start

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

// The lines of a note or an item after its first: indented by four, so
// that pandoc keeps them in it, and no more, so that none is code.
constexpr std::string_view INDENT = "    ";

enum ByteClass : unsigned char {
  PLAIN,    // never markup: letters, digits, spaces, most punctuation
  ESCAPED,  // escaped wherever it stands
  DOUBLED,  // escaped after its like, -- and ... (smart typography), and
            // as the period of an abbreviation
  COLON,    // escaped after a reference, and where it would end an emoji
  LINE_END, // CR or LF
  MARKED,   // CODE_OPEN: the writers' mark
};

struct ClassTable {
  ByteClass of[256] = {};
  constexpr ClassTable() {
    for (unsigned char byte : std::string_view("*_[]<>#$@^~|\\`\"'&"))
      of[byte] = ESCAPED;
    of[static_cast<unsigned char>('-')] = DOUBLED;
    of[static_cast<unsigned char>('.')] = DOUBLED;
    of[static_cast<unsigned char>(':')] = COLON;
    of[CR] = of[LF] = LINE_END;
    of[CODE_OPEN] = MARKED;
  }
};

constexpr ClassTable CLASSES;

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

// A word longer than the room is longer than any abbreviation.
constexpr std::size_t WORD_ROOM = sizeof MarkdownState::word;

bool IsAlphanumeric(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// pandoc's word: letters and digits (a byte above 0x7F is some letter) and
// periods.
bool IsWordByte(unsigned char byte) {
  return IsAlphanumeric(byte) || byte == '.' || byte >= 0x80;
}

// The characters of an emoji's short code, between its colons.
bool IsShortCodeByte(unsigned char byte) {
  return IsAlphanumeric(byte) || byte == '_' || byte == '+' || byte == '-';
}

// At a line's start: what would open a list, a definition, a title block,
// a heading's underline or an example list.
bool OpensABlock(unsigned char byte) {
  return std::string_view("-+:%=(").find(static_cast<char>(byte)) !=
         std::string_view::npos;
}

bool EndsAnAbbreviation(const MarkdownState &state) {
  std::string_view word(reinterpret_cast<const char *>(state.word),
                        state.wordLength);
  for (std::string_view abbreviation : ABBREVIATIONS)
    if (word == abbreviation)
      return true;
  return false;
}

void AddToWord(MarkdownState &state, const unsigned char *bytes,
               std::size_t size) {
  if (state.wordLength + size >= WORD_ROOM) {
    state.wordLength = WORD_ROOM;
    return;
  }
  std::memcpy(state.word + state.wordLength, bytes, size);
  state.wordLength += size;
}

// What a text byte leaves for the bytes after it: the word it is in, the
// short code it may be in.
void Remember(MarkdownState &state, unsigned char byte, bool escaped) {
  if (IsWordByte(byte))
    AddToWord(state, &byte, 1);
  else
    state.wordLength = 0;
  if (byte == ':')
    state.sinceColon = escaped ? -1 : 0;
  else if (state.sinceColon >= 0 && IsShortCodeByte(byte))
    ++state.sinceColon;
  else
    state.sinceColon = -1;
  state.previous = byte;
  state.afterReference = false;
}

// The same for a run of plain bytes: only its last word can matter, and
// the short code only while one is open.
void RememberRun(MarkdownState &state, const unsigned char *run,
                 const unsigned char *end) {
  const unsigned char *word = end;
  while (word != run && end - word < static_cast<long>(WORD_ROOM) &&
         IsWordByte(word[-1]))
    --word;
  if (word != run)
    state.wordLength = 0;
  AddToWord(state, word, static_cast<std::size_t>(end - word));
  state.previous = 0; // no byte of a run is doubled
  if (state.sinceColon < 0)
    return;
  for (const unsigned char *at = run; at != end; ++at)
    if (!IsShortCodeByte(*at)) {
      state.sinceColon = -1;
      return;
    }
  state.sinceColon += static_cast<int>(end - run);
}

bool IsEscaped(const MarkdownState &state, unsigned char byte) {
  switch (CLASSES.of[byte]) {
  case ESCAPED:
    return true;
  case DOUBLED:
    return state.previous == byte || (byte == '.' && EndsAnAbbreviation(state));
  case COLON:
    return state.afterReference || state.sinceColon > 0;
  default:
    return false;
  }
}

unsigned char *Put(unsigned char *out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A text byte, escaped or not.
unsigned char *PutText(MarkdownState &state, unsigned char byte, bool escaped,
                       unsigned char *out) {
  Remember(state, byte, escaped);
  if (escaped)
    *out++ = '\\';
  *out++ = byte;
  return out;
}

unsigned char *PutHeld(MarkdownState &state, unsigned char *out) {
  for (std::size_t i = 0; i < state.heldLength; ++i)
    out = PutText(state, state.held[i], IsEscaped(state, state.held[i]), out);
  state.heldLength = 0;
  state.heldBox = false;
  return out;
}

// A line end of the text: CR LF, LF, or a lone CR, which pandoc would drop
// and which so becomes CR LF.
unsigned char *PutLineEnd(MarkdownState &state, unsigned char byte,
                          unsigned char *out) {
  out = PutHeld(state, out);
  state.itemStart = false;
  out = Put(out, byte == CR ? "\r\n" : "\n");
  if (state.indented)
    out = Put(out, INDENT);
  state.afterCr = byte == CR;
  state.lineStart = true;
  state.previous = 0;
  state.afterReference = false;
  state.wordLength = 0;
  state.sinceColon = -1;
  return out;
}

// What may be a task's box at an item's start: [, spaces or one x or X,
// and ]. pandoc reads it and a space after it as a box, escaped or not;
// that space escaped (to pandoc a no-break space) keeps it text.
unsigned char *PutInBox(MarkdownState &state, unsigned char byte,
                        unsigned char *out) {
  state.itemStart = false;
  std::size_t length = state.heldLength;
  bool closed = length > 0 && state.held[length - 1] == ']';
  bool goesOn =
      length == 0 || (!closed && length < sizeof state.held &&
                      (byte == ' ' || byte == ']' ||
                       ((byte == 'x' || byte == 'X') && length == 1)));
  if (goesOn) {
    state.held[state.heldLength++] = byte;
    state.heldBox = true;
    return out;
  }
  out = PutHeld(state, out);
  state.lineStart = false;
  bool box = closed && (byte == ' ' || byte == '\t');
  return PutText(state, byte, box || IsEscaped(state, byte), out);
}

// A text byte at a line's start: spaces before the text are left out (four
// would make code), and what would open a block is escaped, a list's
// marker of letters or digits once the byte after them tells (1. a) iv.).
unsigned char *PutAtLineStart(MarkdownState &state, unsigned char byte,
                              unsigned char *out) {
  if (state.heldLength == 0 && (byte == ' ' || byte == '\t'))
    return out;
  if (state.heldBox || (state.itemStart && byte == '['))
    return PutInBox(state, byte, out);
  state.itemStart = false;
  if (IsAlphanumeric(byte) && state.heldLength < sizeof state.held) {
    state.held[state.heldLength++] = byte;
    return out;
  }
  bool marker =
      state.heldLength > 0 ? byte == '.' || byte == ')' : OpensABlock(byte);
  out = PutHeld(state, out);
  state.lineStart = false;
  return PutText(state, byte, marker || IsEscaped(state, byte), out);
}

// The mark that ends a markup sets how the text after it goes on.
void EndMarkup(MarkdownState &state) {
  state.where = MarkdownState::TEXT;
  state.previous = 0;
  state.wordLength = 0;
  state.sinceColon = -1;
  state.afterReference = state.markup == REFERENCE;
  state.lineStart = state.markup != REFERENCE;
  state.itemStart = state.markup == ITEM;
  if (state.markup != REFERENCE)
    state.indented = state.markup == NOTE || state.markup == ITEM;
}

unsigned char *PutByte(MarkdownState &state, unsigned char byte,
                       unsigned char *out) {
  switch (state.where) {
  case MarkdownState::MARK:
    state.markup = byte;
    state.where = MarkdownState::MARKUP;
    return out;
  case MarkdownState::MARKUP:
    if (byte == CODE_OPEN)
      EndMarkup(state);
    else
      *out++ = byte;
    return out;
  case MarkdownState::TEXT:
    break;
  }
  bool lfOfCr = byte == LF && state.afterCr;
  state.afterCr = false;
  if (lfOfCr)
    return out; // the CR's line end has been written
  switch (CLASSES.of[byte]) {
  case MARKED:
    state.where = MarkdownState::MARK;
    state.itemStart = false;
    return PutHeld(state, out);
  case LINE_END:
    return PutLineEnd(state, byte, out);
  default:
    return state.lineStart ? PutAtLineStart(state, byte, out)
                           : PutText(state, byte, IsEscaped(state, byte), out);
  }
}

} // namespace

MarkdownState OutMarkdownState;

// A blank line before each note, and two before each heading; the first
// ends the running text's last line where it has no line end.
const OutputForm MARKDOWN_FORM = {
    .referenceOpen = "\xAEr[^",
    .referenceClose = {"]\xAE", "a]\xAE", "b]\xAE"},
    .footnoteOpen = "\xAEn\r\n[^",
    .footnoteClose = {"]: \xAE", "a]: \xAE", "b]: \xAE"},
    .footnoteEnd = "\xAE"
                   "e\r\n\xAE",
    .entryOpen = "\xAEi- \xAE",
    .entryEnd = "\xAE"
                "e\r\n\xAE",
    .headings = {"\xAEh\r\n\xAE", "\xAEh\r\n\xAE", "\xAEh\r\n\xAE",
                 "\xAEh\r\n\r\n## Bibliography \\#1\r\n\r\n\xAE",
                 "\xAEh\r\n\r\n## Bibliography \\#2\r\n\r\n\xAE"},
    .emptySections = false,
    .endMarkEndsNotes = false,
    .escapesText = true,
    .extension = ".md",
};

// Runs of plain text go out as they are; every other byte goes through
// the state.
std::size_t EscapeMarkdown(MarkdownState &state,
                           std::span<const unsigned char> bytes,
                           unsigned char *out) {
  unsigned char *start = out;
  const unsigned char *in = bytes.data(), *end = in + bytes.size();
  while (in != end) {
    bool plainRun = state.where == MarkdownState::TEXT && !state.lineStart &&
                    !state.afterReference && !state.afterCr;
    if (plainRun && CLASSES.of[*in] == PLAIN) {
      const unsigned char *run = in;
      while (in != end && CLASSES.of[*in] == PLAIN)
        ++in;
      std::memcpy(out, run, static_cast<std::size_t>(in - run));
      out += in - run;
      RememberRun(state, run, in);
      continue;
    }
    out = PutByte(state, *in++, out);
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t FinishMarkdown(MarkdownState &state, unsigned char *out) {
  return static_cast<std::size_t>(PutHeld(state, out) - out);
}
