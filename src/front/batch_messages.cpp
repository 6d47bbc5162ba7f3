/*
 * Packs what a worker tells the parent into flat byte strings and unpacks it on the other side.
 * EncodeResult and DecodeResult must agree on the order of the fields, since only its position
 * says what a field is. Task lists travel as raw memory instead, and a failure as two texts parted
 * by a NUL.
 */
#include "front/batch_messages.h"

#include <algorithm>
#include <cstring>

// A RESULT is its fields one after another, each ended by NUL: numbers in
// decimal, then the digests, the other format, then the warnings. No field
// holds a NUL.

namespace {

// The views point into the payload, which must outlive them; text after the last NUL is dropped.
std::vector<std::string_view> Fields(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (std::size_t end; (end = payload.find('\0')) != std::string_view::npos;
       payload.remove_prefix(end + 1))
    fields.push_back(payload.substr(0, end));
  return fields;
}

// Expects digits only: "407" goes 4, 40, 407, and an empty field gives 0.
unsigned long long Number(std::string_view field) {
  unsigned long long value = 0;
  for (char digit : field)
    value = value * 10 + static_cast<unsigned>(digit - '0');
  return value;
}

void Add(std::string &payload, std::string_view field) {
  payload += field;
  payload += '\0';
}

} // namespace

std::string EncodeResult(std::size_t task, const ConversionFacts &facts) {
  std::string payload;
  for (unsigned long long number :
       {static_cast<unsigned long long>(task), facts.bytesIn, facts.bytesOut,
        facts.footnotes[0], facts.footnotes[1], facts.footnotes[2],
        facts.bibliography[0], facts.bibliography[1]})
    Add(payload, std::to_string(number));
  Add(payload, facts.sha256In);
  Add(payload, facts.sha256Out);
  Add(payload, facts.otherFormat);
  for (const std::string &warning : facts.warnings)
    Add(payload, warning);
  return payload;
}

ConversionFacts DecodeResult(std::string_view payload, std::size_t &task) {
  std::vector<std::string_view> fields = Fields(payload);
  // Eight numbers, two digests and the format make 11; a shorter payload is filled up with empty
  // fields, so the indexing below stays in range.
  fields.resize(std::max<std::size_t>(fields.size(), 11));
  ConversionFacts facts;
  task = Number(fields[0]);
  facts.bytesIn = Number(fields[1]);
  facts.bytesOut = Number(fields[2]);
  for (int series = 0; series < 3; ++series)
    facts.footnotes[series] = Number(fields[3 + series]);
  for (int list = 0; list < 2; ++list)
    facts.bibliography[list] = Number(fields[6 + list]);
  facts.sha256In = fields[8];
  facts.sha256Out = fields[9];
  facts.otherFormat = fields[10];
  for (std::size_t i = 11; i < fields.size(); ++i)
    facts.warnings.emplace_back(fields[i]);
  return facts;
}

std::string EncodeTasks(std::span<const std::size_t> tasks) {
  return {reinterpret_cast<const char *>(tasks.data()), tasks.size_bytes()};
}

std::vector<std::size_t> DecodeTasks(std::string_view payload) {
  std::vector<std::size_t> tasks(payload.size() / sizeof(std::size_t));
  // Copied bytewise, as the payload need not be aligned for size_t.
  std::memcpy(tasks.data(), payload.data(), tasks.size() * sizeof tasks[0]);
  return tasks;
}

FailureReport DecodeFailure(std::string_view payload) {
  std::size_t end = payload.find('\0');
  // Without a NUL the whole payload is the problem, and no name is shown.
  if (end == std::string_view::npos)
    return {"", std::string(payload)};
  return {std::string(payload.substr(0, end)),
          std::string(payload.substr(end + 1))};
}
