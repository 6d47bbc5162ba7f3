#include "formats/dos_formats.h"

namespace {

// PCX: 0A, a version ZSoft issued, run-length coding, a depth and number
// of planes PCX has, a window whose corners are in order, a zero reserved
// byte, and lines long enough for the window.
std::string_view PcxFormat(const FileStart &start) {
  unsigned version = Byte(start, 1), bits = Byte(start, 3);
  unsigned planes = Byte(start, 65), line = Le16(start, 66);
  unsigned left = Le16(start, 4), top = Le16(start, 6);
  unsigned right = Le16(start, 8), bottom = Le16(start, 10);
  if (Byte(start, 0) != 0x0A || !Holds(start, 0, 128) ||
      (version != 0 && (version < 2 || version > 5)) || Byte(start, 2) != 1 ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8) || right < left ||
      bottom < top || Byte(start, 64) != 0 || planes < 1 || planes > 4 ||
      line * 8ull < (right - left + 1ull) * bits)
    return "";
  return "PCX image";
}

// Windows Paint (.MSP): "DanM" or "LinS", and a header whose sixteen-bit
// words XOR to zero with its checksum.
std::string_view PaintFormat(const FileStart &start) {
  if ((!HasAt(start, 0, "DanM") && !HasAt(start, 0, "LinS")) ||
      !Holds(start, 0, 32) || Le16(start, 4) == 0 || Le16(start, 6) == 0)
    return "";
  unsigned sum = 0;
  for (std::size_t at = 0; at < 26; at += 2)
    sum ^= Le16(start, at);
  return sum == 0 ? "Windows Paint image" : "";
}

// DOS EPS: C5 D0 D3 C6, then its PostScript section past the 30-byte
// header and within the file.
std::string_view DosEpsFormat(const FileStart &start) {
  std::uint32_t begin = Le32(start, 4), length = Le32(start, 8);
  if (!HasAt(start, 0, "\xC5\xD0\xD3\xC6") || begin < 30 ||
      !Reaches(start, 1ull * begin + length))
    return "";
  return "EPS image";
}

struct Form {
  std::string_view type, format;
};

constexpr Form RIFF_FORMS[] = {
    {"WAVE", "WAVE audio"},       {"AVI ", "AVI video"},
    {"RMID", "MIDI music"},       {"RDIB", "BMP image"},
    {"PAL ", "Windows palette"},  {"ACON", "Windows animated cursor"},
    {"CDR", "CorelDRAW drawing"},
};

constexpr Form IFF_FORMS[] = {
    {"ILBM", "IFF image"},  {"PBM ", "IFF image"},  {"8SVX", "IFF audio"},
    {"AIFF", "AIFF audio"}, {"AIFC", "AIFF audio"}, {"ANIM", "IFF animation"},
    {"SMUS", "IFF music"},
};

// RIFF (little-endian sizes) and IFF (big-endian): the chunk's name, a
// size that the file holds, and a form type of the time.
std::string_view ChunkFormat(const FileStart &start) {
  bool riff = HasAt(start, 0, "RIFF"), iff = HasAt(start, 0, "FORM");
  unsigned long long size = (riff ? Le32(start, 4) : Be32(start, 4)) + 8ull;
  if (!(riff || iff) || size < 12 || !Reaches(start, size - 1))
    return "";
  std::span<const Form> forms = riff ? RIFF_FORMS : IFF_FORMS;
  for (const Form &form : forms)
    if (HasAt(start, 8, form.type))
      return form.format;
  return "";
}

// A metafile: placeable (D7 CD C6 9A), or its plain header: in memory or
// on disk, nine words long, of version 1 or 3.
std::string_view MetafileFormat(const FileStart &start) {
  unsigned kind = Le16(start, 0), version = Le16(start, 4);
  if (HasAt(start, 0, "\xD7\xCD\xC6\x9A") ||
      ((kind == 1 || kind == 2) && Le16(start, 2) == 9 &&
       (version == 0x0100 || version == 0x0300) && Holds(start, 0, 18)))
    return "Windows metafile";
  return "";
}

// TrueType: its version, a count of tables, and the binary search fields
// that the count fixes.
std::string_view TrueTypeFormat(const FileStart &start) {
  if (!HasAt(start, 0, std::string_view("\0\1\0\0", 4)) &&
      !HasAt(start, 0, "true") && !HasAt(start, 0, "OTTO"))
    return "";
  unsigned tables = Be16(start, 4), power = 1, log = 0;
  while (power * 2 <= tables) {
    power *= 2;
    ++log;
  }
  if (tables == 0 || tables > 64 || Be16(start, 6) != 16 * power ||
      Be16(start, 8) != log || Be16(start, 10) != 16 * (tables - power))
    return "";
  return "TrueType font";
}

// An icon or cursor: 00 00 01 00 (02 00), a count of images, and the first
// image's entry: a colour depth Windows has, its bytes after the entries
// and within the file.
std::string_view IconFormat(const FileStart &start) {
  unsigned kind = Le16(start, 2), images = Le16(start, 4);
  unsigned depth = Le16(start, 12);
  std::uint32_t bytes = Le32(start, 14), offset = Le32(start, 18);
  bool depthKnown = kind == 2 || depth == 0 || depth == 1 || depth == 4 ||
                    depth == 8 || depth == 16 || depth == 24 || depth == 32;
  if (Le16(start, 0) != 0 || (kind != 1 && kind != 2) || images == 0 ||
      images > 255 || !Holds(start, 0, 22) || Byte(start, 9) != 0 ||
      !depthKnown || bytes == 0 || offset < 6 + 16u * images ||
      !Reaches(start, 1ull * offset + bytes))
    return "";
  return kind == 1 ? "Windows icon" : "Windows cursor";
}

// Autodesk FLI and FLC: the file's size, the magic number, frames, a
// screen of a sensible size, eight bits deep.
std::string_view FlicFormat(const FileStart &start) {
  unsigned magic = Le16(start, 4), width = Le16(start, 8);
  unsigned height = Le16(start, 10);
  if ((magic != 0xAF11 && magic != 0xAF12) || !Holds(start, 0, 16) ||
      !MayBeOfSize(start, Le32(start, 0)) || Le16(start, 6) == 0 ||
      width == 0 || width > 4096 || height == 0 || height > 4096 ||
      Le16(start, 12) != 8)
    return "";
  return "FLI animation";
}

constexpr std::string_view MOD_TAGS[] = {"M.K.", "M!K!", "FLT4", "FLT8",
                                         "4CHN", "6CHN", "8CHN"};

// A ProTracker module: the tag at offset 1080, 31 samples whose finetunes
// and volumes are in range, a song of 1 to 128 positions, and patterns
// numbered below 128.
std::string_view ModuleFormat(const FileStart &start) {
  bool tagged = false;
  for (std::string_view tag : MOD_TAGS)
    tagged |= HasAt(start, 1080, tag);
  unsigned length = Byte(start, 950);
  if (!tagged || length < 1 || length > 128)
    return "";
  for (std::size_t sample = 20; sample < 950; sample += 30)
    if (Byte(start, sample + 24) > 15 || Byte(start, sample + 25) > 64)
      return "";
  for (std::size_t at = 952; at < 1080; ++at)
    if (Byte(start, at) >= 128)
      return "";
  return "ProTracker module";
}

// A Scream Tracker 3 module: "SCRM" at offset 44 and its file type, 16.
std::string_view ScreamTrackerFormat(const FileStart &start) {
  return HasAt(start, 44, "SCRM") && Byte(start, 29) == 0x10
             ? "Scream Tracker 3 module"
             : "";
}

// A FastTracker 2 module: its text, the module's name ended by 1A, and a
// version of the format, 1.02 to 1.04.
std::string_view FastTrackerFormat(const FileStart &start) {
  unsigned version = Le16(start, 58);
  return HasAt(start, 0, "Extended Module: ") && Byte(start, 37) == 0x1A &&
                 version >= 0x0102 && version <= 0x0104
             ? "FastTracker module"
             : "";
}

// Creative Labs voice: its text, ended by 1A, a header of 26 bytes, and
// the version's check word.
std::string_view VoiceFormat(const FileStart &start) {
  unsigned version = Le16(start, 22);
  return HasAt(start, 0, "Creative Voice File\x1A") && Le16(start, 20) == 26 &&
                 Le16(start, 24) == ((~version + 0x1234) & 0xFFFF)
             ? "Creative voice audio"
             : "";
}

// An AutoCAD drawing: "AC", the number of a release from R2.5 to 2000,
// and a NUL after it.
std::string_view DrawingFormat(const FileStart &start) {
  constexpr std::string_view RELEASES[] = {"AC1002", "AC1003", "AC1004",
                                           "AC1006", "AC1009", "AC1012",
                                           "AC1014", "AC1015"};
  for (std::string_view release : RELEASES)
    if (HasAt(start, 0, release) && Holds(start, 6, 1) && Byte(start, 6) == 0)
      return "AutoCAD drawing";
  return "";
}

} // namespace

std::string_view DosMediaFormatOf(const FileStart &start) {
  for (auto format :
       {PcxFormat, PaintFormat, DosEpsFormat, ChunkFormat, MetafileFormat,
        TrueTypeFormat, IconFormat, FlicFormat, ModuleFormat,
        ScreamTrackerFormat, FastTrackerFormat, VoiceFormat, DrawingFormat})
    if (std::string_view name = format(start); !name.empty())
      return name;
  return "";
}
