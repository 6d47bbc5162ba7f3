/*
 * Classifies character sets by feeding iconv one byte at a time, and learns which names exist by
 * running iconv -l as a child process. One probe serves both the single-byte test and the table of
 * UTF-8 forms for the high bytes. The listing is cut into names, which are then matched against a
 * wanted name or probed in turn. A set that iconv does not know gives a plain false, while
 * failures such as exhausted memory end the run.
 */
#include "platform/charset.h"

#include "platform/failure.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

enum class OneByte { CONVERTED, UNDEFINED, INCOMPLETE };

// One byte converted alone, from the initial state.
OneByte ConvertOne(iconv_t convert, unsigned char value, std::string &utf8) {
  char byte = static_cast<char>(value), converted[16];
  char *in = &byte, *out = converted;
  std::size_t inLeft = 1, outLeft = sizeof converted;
  // Puts the descriptor back into its initial state, since one descriptor serves a whole loop of
  // bytes and an earlier shift or partial sequence would colour this result.
  iconv(convert, nullptr, nullptr, nullptr, nullptr);
  std::size_t done = iconv(convert, &in, &inLeft, &out, &outLeft);
  // iconv reports EINVAL for input that stops inside a sequence; other errors, such as EILSEQ for
  // a byte with no meaning, count as undefined.
  if (done == static_cast<std::size_t>(-1))
    return errno == EINVAL ? OneByte::INCOMPLETE : OneByte::UNDEFINED;
  utf8.assign(converted, out);
  // Success without output means the byte was only taken in, as a shift of state is, so it is no
  // character on its own.
  return inLeft != 0 || utf8.empty() ? OneByte::INCOMPLETE : OneByte::CONVERTED;
}

const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);

// A conversion from the set to UTF-8, or none when iconv does not know the
// set. Any other reason (memory, descriptors) ends the run.
iconv_t OpenToUtf8(const std::string &charset) {
  iconv_t convert = iconv_open("UTF-8", charset.c_str());
  if (convert == NO_CONVERSION && errno == ENOMEM)
    FailOutOfMemory();
  if (convert == NO_CONVERSION && errno != EINVAL)
    FailFileOperation(errno, "open", charset);
  return convert;
}

} // namespace

bool IsSingleByteCharset(const std::string &charset) {
  iconv_t convert = OpenToUtf8(charset);
  if (convert == NO_CONVERSION)
    return false;
  bool single = true;
  std::string utf8;
  // Undefined bytes do not disqualify a set; the first incomplete one does, and ends the loop.
  for (unsigned value = 0; value <= 0xFF && single; ++value)
    single = ConvertOne(convert, static_cast<unsigned char>(value), utf8) !=
             OneByte::INCOMPLETE;
  iconv_close(convert);
  return single;
}

bool Utf8OfHighBytes(const std::string &charset, std::string (&utf8)[128]) {
  iconv_t convert = OpenToUtf8(charset);
  if (convert == NO_CONVERSION)
    return false;
  for (unsigned index = 0; index < 128; ++index)
    if (ConvertOne(convert, static_cast<unsigned char>(0x80 + index),
                   utf8[index]) != OneByte::CONVERTED)
      utf8[index].clear();
  iconv_close(convert);
  return true;
}

namespace {

// What iconv -l writes: names, some of them aliases, each ended by // and
// separated by commas and white space.
std::string IconvListing() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) < 0)
    FailFileOperation(errno, "open", "iconv -l");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char program[] = "iconv", list[] = "-l";
  char *arguments[] = {program, list, nullptr};
  pid_t child;
  int spawned =
      posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
  // posix_spawnp has returned, so the parent drops its write end; while that stayed open, the read
  // loop below would never see the end of the pipe.
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0)
    FailFileOperation(spawned, "open", "iconv -l");
  std::string listing;
  unsigned char chunk[65536];
  // The pipe is drained before the wait, because a child blocked on a full pipe would never exit.
  while (std::size_t got = ReadHandle(out[0], chunk, sizeof chunk, "iconv -l"))
    listing.append(reinterpret_cast<char *>(chunk), got);
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    FailWithMessage("iconv -l", "did not list the character sets");
  return listing;
}

} // namespace

namespace {

// Every name that iconv -l lists, in its order.
std::vector<std::string> ListedCharsets() {
  std::string listing = IconvListing();
  std::vector<std::string> names;
  std::size_t start = 0;
  // At the end of the text, end becomes npos: substr then takes the rest, and the next search from
  // npos stops the loop.
  while ((start = listing.find_first_not_of(", \t\n", start)) !=
         std::string::npos) {
    std::size_t end = listing.find_first_of(", \t\n", start);
    std::string name = listing.substr(start, end - start);
    start = end;
    while (name.ends_with('/'))
      name.pop_back();
    if (!name.empty())
      names.push_back(name);
  }
  return names;
}

bool SameNameInAnyCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a mere prefix does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

} // namespace

bool IconvListsCharset(const std::string &charset) {
  for (const std::string &name : ListedCharsets())
    if (SameNameInAnyCase(name, charset))
      return true;
  return false;
}

std::vector<std::string> SingleByteCharsets() {
  std::vector<std::string> names;
  for (const std::string &name : ListedCharsets())
    if (IsSingleByteCharset(name))
      names.push_back(name);
  // unique drops only neighbouring duplicates, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}
