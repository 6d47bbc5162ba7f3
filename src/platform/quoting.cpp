#include "platform/quoting.h"

#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace {

// One character of the name: its bytes, and whether the locale prints it.
struct Piece {
  std::string_view bytes;
  bool printable;
};

locale_t UsersCharacterSet() {
  static locale_t ctype = [] {
    locale_t set = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    return set != static_cast<locale_t>(0)
               ? set
               : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return ctype;
}

// The next character at the start of rest: a printable ASCII byte, a whole
// multibyte character, or a single byte that is neither.
Piece NextPiece(std::string_view rest, std::mbstate_t &state) {
  unsigned char first = static_cast<unsigned char>(rest.front());
  if (first < 0x80)
    return {rest.substr(0, 1), first >= 0x20 && first < 0x7F};
  wchar_t wide;
  std::size_t size = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
  if (size == 0 || size > rest.size()) { // invalid or incomplete
    state = std::mbstate_t();
    return {rest.substr(0, 1), false};
  }
  return {rest.substr(0, size), std::iswprint(static_cast<wint_t>(wide)) != 0};
}

bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:@]_").find(c) != std::string_view::npos;
}

// How the shell takes one character: plain needs no quotes; compatible
// means the same inside double quotes as inside single ones.
struct Reading {
  bool plain;
  bool compatible;
};

Reading ReadingOf(const Piece &piece, std::size_t at, std::size_t nameSize) {
  char c = piece.bytes.front();
  if (piece.bytes.size() > 1)
    return {piece.printable, piece.printable};
  if (IsPlain(c))
    return {true, true};
  if (c == '#' || c == '~') // a comment or a home directory only at first
    return {at != 0, at == 0};
  if (c == '{' || c == '}') // a brace group only alone
    return {nameSize != 1, nameSize == 1};
  return {false, c == ' ' || c == '\''};
}

// Inside $'...': the C escape of a control byte, else three octal digits.
void AppendEscaped(std::string &out, std::string_view bytes) {
  static constexpr char LETTERS[] = "abtnvfr"; // \a is 7 ... \r is 13
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    out += '\\';
    if (byte >= 7 && byte <= 13) {
      out += LETTERS[byte - 7];
      continue;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
}

std::string Quoted(std::string_view name, bool always) {
  locale_t before = uselocale(UsersCharacterSet());
  std::vector<Piece> pieces;
  std::mbstate_t state{};
  bool plain = !name.empty(), compatible = true, singleQuote = false;
  for (std::string_view rest = name; !rest.empty();) {
    Piece piece = NextPiece(rest, state);
    Reading reading = ReadingOf(piece, name.size() - rest.size(), name.size());
    plain &= reading.plain;
    compatible &= reading.compatible;
    singleQuote |= piece.bytes == "'";
    pieces.push_back(piece);
    rest.remove_prefix(piece.bytes.size());
  }
  uselocale(before);
  if (plain && !always)
    return std::string(name);
  if (singleQuote && compatible) {
    std::string quoted(1, '"');
    quoted.append(name);
    quoted += '"';
    return quoted;
  }
  std::string out = "'";
  bool escaping = false; // inside $'...'
  for (const Piece &piece : pieces) {
    if (piece.bytes == "'") {
      out += "'\\''";
      escaping = false;
    } else if (!piece.printable) {
      if (!escaping)
        out += "'$'";
      escaping = true;
      AppendEscaped(out, piece.bytes);
    } else {
      if (escaping)
        out += "''";
      escaping = false;
      out += piece.bytes;
    }
  }
  return out + "'";
}

} // namespace

std::string QuotedName(std::string_view name) { return Quoted(name, false); }

std::string QuotedWord(std::string_view word) { return Quoted(word, true); }
