#include "formats/dos_formats.h"

namespace {

// The new executable an MZ header leads to, where it says there is one.
std::string_view NewExecutableFormat(const FileStart &start) {
  std::uint32_t header = Le32(start, 0x3C);
  if (Le16(start, 24) < 0x40 || header < 0x40)
    return "DOS executable";
  if (HasAt(start, header, std::string_view("PE\0\0", 4)) ||
      HasAt(start, header, "NE"))
    return "Windows executable";
  if (HasAt(start, header, "LX"))
    return "OS/2 executable";
  return "DOS executable";
}

// "MZ" and a header that agrees with itself and with the file: two
// paragraphs or more, its relocation table inside it, and the pages it
// counts ending past it and within the file.
std::string_view ExecutableFormat(const FileStart &start) {
  if (!HasAt(start, 0, "MZ") || !Holds(start, 0, 28))
    return "";
  unsigned lastPage = Le16(start, 2), pages = Le16(start, 4);
  unsigned relocations = Le16(start, 6), table = Le16(start, 24);
  unsigned long long header = 16ull * Le16(start, 8);
  unsigned long long image = 512ull * pages - (lastPage ? 512 - lastPage : 0);
  if (lastPage >= 512 || pages == 0 || header < 32 || header > image ||
      !Reaches(start, image))
    return "";
  if (relocations != 0 && (table < 28 || table + 4ull * relocations > header))
    return "";
  return NewExecutableFormat(start);
}

// A device driver (.SYS): the link to the next driver, FF FF FF FF, entry
// points past its 18-byte header and within the file, and for a character
// device a name of printable ASCII.
std::string_view DeviceDriverFormat(const FileStart &start) {
  if (!HasAt(start, 0, "\xFF\xFF\xFF\xFF") || !Holds(start, 0, 18))
    return "";
  unsigned strategy = Le16(start, 6), interrupt = Le16(start, 8);
  if (strategy < 18 || interrupt < 18 || !Reaches(start, strategy + 1ull) ||
      !Reaches(start, interrupt + 1ull))
    return "";
  bool character = Le16(start, 4) & 0x8000;
  for (std::size_t at = 10; character && at < 18; ++at)
    if (Byte(start, at) < 0x20 || Byte(start, at) > 0x7E)
      return "";
  return character || Byte(start, 10) <= 26 ? "DOS device driver" : "";
}

constexpr unsigned char OBJECT_RECORDS[] = {0x88, 0x8A, 0x8C, 0x90, 0x96,
                                            0x98, 0x99, 0x9A, 0xA0};

// An object file: its first record names the module (THEADR), its bytes
// sum to zero with their checksum or the checksum is 0, and a record of a
// type that follows a THEADR comes next.
std::string_view ObjectFormat(const FileStart &start) {
  unsigned length = Le16(start, 1), name = Byte(start, 3);
  if (Byte(start, 0) != 0x80 || name == 0 || length != name + 2 ||
      !Holds(start, 0, 3 + length + 1))
    return "";
  unsigned sum = 0;
  for (std::size_t at = 0; at < 3 + length; ++at)
    sum += Byte(start, at);
  for (std::size_t at = 4; at < 4 + name; ++at)
    if (Byte(start, at) < 0x20 || Byte(start, at) > 0x7E)
      return "";
  if ((sum & 0xFF) != 0 && Byte(start, 2 + length) != 0)
    return "";
  for (unsigned char record : OBJECT_RECORDS)
    if (Byte(start, 3 + length) == record)
      return "object file (OMF)";
  return "";
}

// A library of object files: a header record as long as a page less its
// own three bytes, the page a power of two, its first module at the next.
std::string_view ObjectLibraryFormat(const FileStart &start) {
  unsigned page = Le16(start, 1) + 3;
  if (Byte(start, 0) != 0xF0 || page < 16 || (page & (page - 1)) != 0 ||
      !Holds(start, page, 1) || Byte(start, page) != 0x80)
    return "";
  return "object library (OMF)";
}

} // namespace

std::string_view DosProgramFormatOf(const FileStart &start) {
  for (auto format : {ExecutableFormat, DeviceDriverFormat, ObjectFormat,
                      ObjectLibraryFormat})
    if (std::string_view name = format(start); !name.empty())
      return name;
  if (HasAt(start, 0x171, std::string_view("MICROSOFT PIFEX\0", 16)))
    return "Windows program information file";
  return "";
}
