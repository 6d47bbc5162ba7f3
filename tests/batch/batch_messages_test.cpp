// A worker's records of its conversions reach the parent whole: every
// field, in any number of warnings, with the task's number, several
// records to a message; and so do the tasks of a group placed.
#include "batch/batch_messages.h"

#include <gtest/gtest.h>

namespace {

TEST(BatchMessages, ResultsComeBackAsTheyWereSent) {
  ConversionFacts facts;
  facts.bytesIn = 123456789012ull;
  facts.bytesOut = 7;
  facts.sha256In = std::string(64, 'a');
  facts.sha256Out = std::string(64, 'b');
  facts.footnotes[0] = 1, facts.footnotes[1] = 22, facts.footnotes[2] = 333;
  facts.bibliography[0] = 4444, facts.bibliography[1] = 55555;
  std::string message;
  std::vector<std::pair<std::size_t, ConversionFacts>> sent;
  for (std::size_t warnings : {0u, 1u, 3u}) {
    facts.warnings.assign(warnings, "3 bytes not defined in 'CP864'");
    for (const char *format : {"", "PDF document"}) {
      facts.otherFormat = format;
      std::size_t task = 98765 + sent.size();
      EXPECT_EQ(DecodeResults(EncodeResult(task, facts)),
                (decltype(sent){{task, facts}}))
          << warnings << " warnings, format '" << format << "'";
      message += EncodeResult(task, facts);
      sent.emplace_back(task, facts);
    }
  }
  EXPECT_EQ(DecodeResults(message), sent);
  EXPECT_EQ(DecodeResults(""), decltype(sent){});
}

// A group of outputs, as many as a message holds, or none (each kept out).
TEST(BatchMessages, TasksComeBackAsTheyWereSent) {
  for (std::size_t count : {0u, 1u, 256u}) {
    std::vector<std::size_t> tasks(count);
    for (std::size_t i = 0; i < count; ++i)
      tasks[i] = (std::size_t{1} << 40) + i * 7;
    EXPECT_EQ(DecodeTasks(EncodeTasks(tasks)), tasks) << count;
  }
}

} // namespace
