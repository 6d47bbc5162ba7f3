// What a batch's worker tells the parent of its tasks, as the payloads of
// its messages (platform/workers.h).
#pragma once

#include "convert/file_conversion.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A RESULT: tasks converted or looked at, and what each conversion found,
// one record after another; a record is well within a message's room, as
// a warning names at most a character set.
std::string EncodeResult(std::size_t task, const ConversionFacts &facts);
std::vector<std::pair<std::size_t, ConversionFacts>>
DecodeResults(std::string_view payload);

// A PLACED: the tasks whose outputs are now in place.
std::string EncodeTasks(std::span<const std::size_t> tasks);
std::vector<std::size_t> DecodeTasks(std::string_view payload);

// A REFUSED: the task whose output was kept out, and why.
std::string EncodeRefusal(std::size_t task, const std::string &problem);
std::string DecodeRefusal(std::string_view payload, std::size_t &task);

// A FAILURE: what failed, as shown, and the problem.
struct FailureReport {
  std::string shown, problem;
};
// A FAILURE: the task in work, what failed, as shown, and the problem.
FailureReport DecodeFailure(std::string_view payload, std::size_t &task);
