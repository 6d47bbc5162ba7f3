// What a batch's worker tells the parent of its tasks, as the payloads of
// its messages (platform/workers.h).
#pragma once

#include "front/file_conversion.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A RESULT: the task converted, and what its conversion found; well
// within a message's room, as a warning names at most a character set.
std::string EncodeResult(std::size_t task, const ConversionFacts &facts);
ConversionFacts DecodeResult(std::string_view payload, std::size_t &task);

// A PLACED: the tasks whose outputs are now in place.
std::string EncodeTasks(std::span<const std::size_t> tasks);
std::vector<std::size_t> DecodeTasks(std::string_view payload);

// A FAILURE: what failed, as shown, and the problem.
struct FailureReport {
  std::string shown, problem;
};
FailureReport DecodeFailure(std::string_view payload);
