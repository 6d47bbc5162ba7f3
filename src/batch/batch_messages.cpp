#include "batch/batch_messages.h"

#include "batch/batch.h"

#include <cstdint>
#include <cstring>

// A RESULT holds records, each its length in four bytes and then the
// task's number and the record's fields one after another, each ended by
// NUL: numbers in decimal, texts as they are, and the list of warnings,
// one field each, last. No field holds a NUL.

namespace {

// The one list of the record's fields, in their order, for the encoder and
// the decoder alike: a new field is added here and nowhere else.
template <class Facts, class Visit> void EachField(Facts &facts, Visit visit) {
  visit(facts.bytesIn);
  visit(facts.bytesOut);
  for (auto &count : facts.footnotes)
    visit(count);
  for (auto &count : facts.bibliography)
    visit(count);
  visit(facts.sha256In);
  visit(facts.sha256Out);
  visit(facts.otherFormat);
  visit(facts.warnings); // the rest of the fields
}

std::vector<std::string_view> Fields(std::string_view payload) {
  std::vector<std::string_view> fields;
  for (std::size_t end; (end = payload.find('\0')) != std::string_view::npos;
       payload.remove_prefix(end + 1))
    fields.push_back(payload.substr(0, end));
  return fields;
}

unsigned long long Number(std::string_view field) {
  unsigned long long value = 0;
  for (char digit : field)
    value = value * 10 + static_cast<unsigned>(digit - '0');
  return value;
}

struct Encoder {
  std::string &payload;
  void Add(std::string_view field) const {
    payload += field;
    payload += '\0';
  }
  void operator()(unsigned long long number) const {
    Add(std::to_string(number));
  }
  void operator()(const std::string &text) const { Add(text); }
  void operator()(const std::vector<std::string> &texts) const {
    for (const std::string &text : texts)
      Add(text);
  }
};

// Reads the fields in turn; a field that is missing reads as empty.
struct Decoder {
  const std::vector<std::string_view> &fields;
  std::size_t &next;
  std::string_view Take() const {
    return next < fields.size() ? fields[next++] : std::string_view();
  }
  void operator()(unsigned long long &number) const { number = Number(Take()); }
  void operator()(std::string &text) const { text = Take(); }
  void operator()(std::vector<std::string> &texts) const {
    while (next < fields.size())
      texts.emplace_back(Take());
  }
};

} // namespace

std::string EncodeResult(std::size_t task, const ConversionFacts &facts) {
  std::string payload(sizeof(std::uint32_t), '\0');
  Encoder encoder{payload};
  encoder(static_cast<unsigned long long>(task));
  EachField(facts, encoder);
  auto length =
      static_cast<std::uint32_t>(payload.size() - sizeof(std::uint32_t));
  std::memcpy(payload.data(), &length, sizeof length);
  return payload;
}

std::vector<std::pair<std::size_t, ConversionFacts>>
DecodeResults(std::string_view payload) {
  std::vector<std::pair<std::size_t, ConversionFacts>> results;
  for (std::uint32_t length;
       payload.size() >= sizeof length &&
       (std::memcpy(&length, payload.data(), sizeof length),
        payload.size() - sizeof length >= length);
       payload.remove_prefix(sizeof length + length)) {
    std::vector<std::string_view> fields =
        Fields(payload.substr(sizeof length, length));
    std::size_t next = 0;
    Decoder decoder{fields, next};
    unsigned long long number = 0;
    decoder(number);
    auto &[task, facts] = results.emplace_back();
    task = static_cast<std::size_t>(number);
    EachField(facts, decoder);
  }
  return results;
}

std::string EncodeTasks(std::span<const std::size_t> tasks) {
  return {reinterpret_cast<const char *>(tasks.data()), tasks.size_bytes()};
}

std::vector<std::size_t> DecodeTasks(std::string_view payload) {
  std::vector<std::size_t> tasks(payload.size() / sizeof(std::size_t));
  if (!tasks.empty()) // none where each output of a group was kept out
    std::memcpy(tasks.data(), payload.data(), tasks.size() * sizeof tasks[0]);
  return tasks;
}

std::string EncodeRefusal(std::size_t task, const std::string &problem) {
  return std::to_string(task) + '\0' + problem;
}

std::string DecodeRefusal(std::string_view payload, std::size_t &task) {
  std::size_t end = payload.find('\0');
  task = static_cast<std::size_t>(Number(payload.substr(0, end)));
  return end == std::string_view::npos ? ""
                                       : std::string(payload.substr(end + 1));
}

FailureReport DecodeFailure(std::string_view payload, std::size_t &task) {
  task = NO_TASK;
  if (payload.size() >= sizeof task) {
    std::memcpy(&task, payload.data(), sizeof task);
    payload.remove_prefix(sizeof task);
  }
  std::size_t end = payload.find('\0');
  if (end == std::string_view::npos)
    return {"", std::string(payload)};
  return {std::string(payload.substr(0, end)),
          std::string(payload.substr(end + 1))};
}
