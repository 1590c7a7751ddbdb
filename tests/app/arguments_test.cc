/*
 * Tests parseArguments through a helper that keeps its error text. They check the defaults with no
 * arguments, each batch option given either as a separate value or after an equals sign, refusals
 * that exit with status 2 and print the usage line, and that --help and --version succeed only
 * when given alone.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <sstream>

namespace app {
namespace {

// The normal output is dropped. The error text is handed back only when err_text is non-null, so
// that the refusal test can look for the usage line in it.
ParsedArguments parse(const std::vector<std::string>& args, std::string* err_text = nullptr) {
  std::ostringstream out, err;
  ParsedArguments parsed = parseArguments(args, out, err);
  if (err_text) *err_text = err.str();
  return parsed;
}

TEST(ParseArguments, NoArgumentsIsThePlainBatch) {
  const ParsedArguments parsed = parse({});
  // No exit status: parsing goes on to a run. The defaults are no folder, one job, no skipping and
  // shard 0 of 1.
  EXPECT_FALSE(parsed.exit_status);
  EXPECT_EQ(parsed.options.dir, "");
  EXPECT_EQ(parsed.options.jobs, 1);
  EXPECT_FALSE(parsed.options.skip_finished);
  EXPECT_EQ(parsed.options.shard.index, 0);
  EXPECT_EQ(parsed.options.shard.count, 1);
}

TEST(ParseArguments, ReadsEveryBatchOptionWithASpaceOrAnEqualsSign) {
  // Both spellings, with the options in different orders, must give the same options. A folder
  // with a space in it must stay one value.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--dir", "/data/my songs", "--jobs", "3", "--skip-finished", "--shard", "2/5"},
           {"--shard=2/5", "--skip-finished", "--jobs=3", "--dir=/data/my songs"}}) {
    const ParsedArguments parsed = parse(args);
    ASSERT_FALSE(parsed.exit_status) << args[0];
    EXPECT_EQ(parsed.options.dir, "/data/my songs");
    EXPECT_EQ(parsed.options.jobs, 3);
    EXPECT_TRUE(parsed.options.skip_finished);
    EXPECT_EQ(parsed.options.shard.index, 2);
    EXPECT_EQ(parsed.options.shard.count, 5);
  }
}

TEST(ParseArguments, RefusesWrongValuesWithTheReasonAndTheUsage) {
  // Refused cases include a zero or too large job count, a shard index not below its count, shards
  // with missing or extra parts, a flag given a value, a stray positional argument and an unknown
  // option.
  const std::vector<std::vector<std::string>> refused = {
      {"--jobs", "0"},   {"--jobs", "257"}, {"--jobs", "2x"},    {"--jobs", ""},      {"--jobs"},
      {"--shard", "3/3"}, {"--shard", "0/0"}, {"--shard", "a/2"}, {"--shard", "1/2/3"}, {"--shard", "/2"},
      {"--dir"},          {"--dir="},         {"--skip-finished=1"}, {"--jobs=1", "song.txt"}, {"--verbose"},
  };
  for (const auto& args : refused) {
    std::string err;
    const ParsedArguments parsed = parse(args, &err);
    EXPECT_EQ(parsed.exit_status, 2) << args[0];
    EXPECT_NE(err.find(usage_line), std::string::npos) << err;
  }
}

TEST(ParseArguments, HelpAndVersionAnswerAlone) {
  EXPECT_EQ(parse({"--help"}).exit_status, 0);
  EXPECT_EQ(parse({"--version"}).exit_status, 0);
  // Help followed by any other option is refused, not answered.
  EXPECT_EQ(parse({"--help", "--jobs", "2"}).exit_status, 2);
}

}  // namespace
}  // namespace app
