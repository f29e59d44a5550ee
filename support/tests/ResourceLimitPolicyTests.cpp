/*
 * Checks how the limit policy is read from text variables and how limit failures are named and
 * thrown. A map wrapped as a lookup usually stands in for the environment, and reading it gives
 * either a policy or an exception that FailureOf turns into a value. The expectations fix an
 * order: variables are parsed and range-checked first, in the policy's own sequence, and limits
 * are compared with one another afterwards. One test uses the real process environment and has to
 * clean up after itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// The map is moved into the returned function, which then owns its data and can outlive this call.
// A missing name gives nullopt, which is distinct from a variable present with empty text.
ResourceLimitPolicy::EnvironmentLookup LookupOf(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// The failure of reading `variables`, or nullopt when they are accepted.
std::optional<ResourceLimitException> FailureOf(Variables variables) {
  try {
    (void)ResourceLimitPolicy::FromEnvironment(LookupOf(std::move(variables)));
    return std::nullopt;
  } catch (const ResourceLimitException& error) {
    return error;
  }
}

// An empty map makes every lookup miss. The literal numbers are compared as well, because equality
// with Defaults would still hold if a default were changed by accident.
TEST(ResourceLimitPolicyTest, NoVariablesGiveTheDefaults) {
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment(LookupOf({}));
  EXPECT_EQ(policy, ResourceLimitPolicy::Defaults());
  EXPECT_EQ(policy.MaxProtocolHeaderBytes(), 16384);
  EXPECT_EQ(policy.MaxProtocolMessageBytes(), 8388608);
  EXPECT_EQ(policy.MaxJsonDepth(), 64);
  EXPECT_EQ(policy.MaxDocumentBytes(), 4194304);
  EXPECT_EQ(policy.MaxWorkspaceFiles(), 10000);
  EXPECT_EQ(policy.MaxResultItems(), 1000);
  EXPECT_EQ(policy.MaxPreviewRows(), 500);
  EXPECT_EQ(policy.MaxSchemaObjects(), 10000);
  EXPECT_EQ(policy.OperationTimeout(), std::chrono::milliseconds(30000));
  EXPECT_EQ(policy.DatabaseTimeout(), std::chrono::milliseconds(30000));
  // Fixes the whole text, including field order and spacing. A duration of whole seconds, such as
  // 30000 ms, is written without a fraction.
  EXPECT_EQ(policy.ToString(),
            "ResourceLimitPolicy { MaxProtocolHeaderBytes = 16384, MaxProtocolMessageBytes = 8388608, "
            "MaxJsonDepth = 64, MaxDocumentBytes = 4194304, MaxWorkspaceFiles = 10000, MaxResultItems = 1000, "
            "MaxPreviewRows = 500, MaxSchemaObjects = 10000, OperationTimeout = 00:00:30, "
            "DatabaseTimeout = 00:00:30 }");
}

TEST(ResourceLimitPolicyTest, DurationsInTheTextFormKeepHoursMinutesAndMilliseconds) {
  // The two extremes show both forms: 300000 ms is five minutes, written 00:05:00, and 1 ms is
  // 0.001 seconds, written with seven decimals as .0010000.
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment(LookupOf(
      {{"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "300000"}, {"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", "1"}}));
  const std::string text = policy.ToString();
  // The trailing comma is part of the search, so a fraction after the seconds would make it fail.
  EXPECT_NE(text.find("OperationTimeout = 00:05:00,"), std::string::npos) << text;
  EXPECT_NE(text.find("DatabaseTimeout = 00:00:00.0010000 }"), std::string::npos) << text;
}

// Surrounding white space and a single plus sign are accepted, and blank text counts as not set
// and gives the default 64. Signs without digits, inner spaces, decimals, exponents and
// hexadecimal are refused. The 20-digit value does not fit in 64 bits and must be refused rather
// than wrap round into the range.
TEST(ResourceLimitPolicyTest, JsonDepthValues) {
  const std::string message = "VELKOR_LIMIT_JSON_DEPTH must be an integer between 1 and 128.";
  struct Case {
    const char* value;
    std::optional<int> expected;  // nullopt: refused
  };
  const Case cases[] = {
      {"128", 128},  {"1", 1},          {" 64 ", 64},         {"+64", 64},       {"\t64\n", 64},
      {"", 64},      {"   ", 64},       {"129", std::nullopt}, {"0", std::nullopt}, {"-5", std::nullopt},
      {"abc", std::nullopt}, {"1.5", std::nullopt}, {"1e2", std::nullopt}, {"1,0", std::nullopt},
      {"+", std::nullopt},   {"6 4", std::nullopt}, {"0x40", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"-0", std::nullopt},  {"++64", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible when a case fails.
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    const Variables variables{{"VELKOR_LIMIT_JSON_DEPTH", c.value}};
    if (c.expected) {
      EXPECT_EQ(ResourceLimitPolicy::FromEnvironment(LookupOf(variables)).MaxJsonDepth(), *c.expected);
    } else {
      // Malformed text and numbers out of range share one kind, one code and one message, so a
      // single expected text serves all refused cases.
      const auto failure = FailureOf(variables);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->Failure(), ResourceLimitFailure::InvalidConfiguration);
      EXPECT_EQ(failure->Code(), "VELKOR_LIMIT_INVALID_CONFIGURATION");
      EXPECT_EQ(std::string(failure->what()), message);
    }
  }
}

// Each variable accepts its maximum and refuses one more, naming itself and
// its maximum. Cross-limit partners are raised so only the range decides.
TEST(ResourceLimitPolicyTest, EveryVariableHasItsOwnMaximum) {
  struct Case {
    const char* name;
    int maximum;
    // A plain function pointer is enough because the lambdas below capture nothing.
    int (*read)(const ResourceLimitPolicy&);
  };
  const Case cases[] = {
      {"VELKOR_LIMIT_PROTOCOL_HEADER_BYTES", 65536, [](const ResourceLimitPolicy& p) { return p.MaxProtocolHeaderBytes(); }},
      {"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES", 67108864, [](const ResourceLimitPolicy& p) { return p.MaxProtocolMessageBytes(); }},
      {"VELKOR_LIMIT_JSON_DEPTH", 128, [](const ResourceLimitPolicy& p) { return p.MaxJsonDepth(); }},
      {"VELKOR_LIMIT_DOCUMENT_BYTES", 33554432, [](const ResourceLimitPolicy& p) { return p.MaxDocumentBytes(); }},
      {"VELKOR_LIMIT_WORKSPACE_FILES", 100000, [](const ResourceLimitPolicy& p) { return p.MaxWorkspaceFiles(); }},
      {"VELKOR_LIMIT_RESULT_ITEMS", 10000, [](const ResourceLimitPolicy& p) { return p.MaxResultItems(); }},
      {"VELKOR_LIMIT_PREVIEW_ROWS", 1000, [](const ResourceLimitPolicy& p) { return p.MaxPreviewRows(); }},
      {"VELKOR_LIMIT_SCHEMA_OBJECTS", 100000, [](const ResourceLimitPolicy& p) { return p.MaxSchemaObjects(); }},
      {"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", 300000,
       [](const ResourceLimitPolicy& p) { return static_cast<int>(p.OperationTimeout().count()); }},
      {"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", 120000,
       [](const ResourceLimitPolicy& p) { return static_cast<int>(p.DatabaseTimeout().count()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A document limit of 33554432 would break the rule against the default message limit of
    // 8388608, so that partner is raised to its own maximum.
    Variables variables{{"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES", "67108864"}, {"VELKOR_LIMIT_RESULT_ITEMS", "10000"}};
    // Assignment replaces an entry that is already there, so the two raised variables can also be
    // the one under test.
    variables[c.name] = std::to_string(c.maximum);
    EXPECT_EQ(c.read(ResourceLimitPolicy::FromEnvironment(LookupOf(variables))), c.maximum);

    // One above the maximum, for example 129 for the JSON depth. The largest maximum is 67108864,
    // so adding one cannot overflow an int.
    variables[c.name] = std::to_string(c.maximum + 1);
    const auto failure = FailureOf(variables);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(std::string(failure->what()),
              std::string(c.name) + " must be an integer between 1 and " + std::to_string(c.maximum) + ".");
  }
}

TEST(ResourceLimitPolicyTest, FirstBadVariableInTableOrderWins) {
  // All four values are bad. The map sorts by name and would put the database timeout first, yet
  // the JSON depth is reported, so the order comes from the policy and not from the caller's
  // container.
  const auto failure = FailureOf({{"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", "0"},
                                  {"VELKOR_LIMIT_RESULT_ITEMS", "x"},
                                  {"VELKOR_LIMIT_JSON_DEPTH", "abc"},
                                  {"VELKOR_LIMIT_DOCUMENT_BYTES", "40000000"}});
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(std::string(failure->what()), "VELKOR_LIMIT_JSON_DEPTH must be an integer between 1 and 128.");
  // A range failure comes before a broken cross-limit invariant.
  const auto rangeFirst =
      FailureOf({{"VELKOR_LIMIT_DOCUMENT_BYTES", "33554432"}, {"VELKOR_LIMIT_SCHEMA_OBJECTS", "0"}});
  // 33554432 is a valid document size by itself but larger than the default message limit of
  // 8388608. The schema object count of 0 is still the failure reported.
  ASSERT_TRUE(rangeFirst.has_value());
  EXPECT_EQ(std::string(rangeFirst->what()), "VELKOR_LIMIT_SCHEMA_OBJECTS must be an integer between 1 and 100000.");
}

TEST(ResourceLimitPolicyTest, CrossLimitInvariants) {
  struct Case {
    Variables variables;
    const char* message;  // nullptr: accepted
  };
  // A partner that is not given keeps its default, so 8388608 document bytes meet a message limit
  // of 8388608 and pass: equal limits are allowed. With 100 against 99, the excess of one is
  // already refused.
  const Case cases[] = {
      {{{"VELKOR_LIMIT_DOCUMENT_BYTES", "33554432"}}, "MaxDocumentBytes cannot exceed MaxProtocolMessageBytes."},
      {{{"VELKOR_LIMIT_DOCUMENT_BYTES", "8388608"}}, nullptr},
      {{{"VELKOR_LIMIT_DOCUMENT_BYTES", "100"}, {"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES", "99"}},
       "MaxDocumentBytes cannot exceed MaxProtocolMessageBytes."},
      {{{"VELKOR_LIMIT_PREVIEW_ROWS", "1000"}, {"VELKOR_LIMIT_RESULT_ITEMS", "999"}},
       "MaxPreviewRows cannot exceed MaxResultItems."},
      {{{"VELKOR_LIMIT_PREVIEW_ROWS", "1000"}, {"VELKOR_LIMIT_RESULT_ITEMS", "1000"}}, nullptr},
      // Both broken: the document invariant is checked first.
      {{{"VELKOR_LIMIT_DOCUMENT_BYTES", "33554432"}, {"VELKOR_LIMIT_RESULT_ITEMS", "1"}},
       "MaxDocumentBytes cannot exceed MaxProtocolMessageBytes."},
  };
  for (const Case& c : cases) {
    const auto failure = FailureOf(c.variables);
    if (c.message == nullptr) {
      // The streamed text is evaluated just when the expectation fails, which is when a failure is
      // present, so the empty optional is not read.
      EXPECT_FALSE(failure.has_value()) << failure->what();
    } else {
      ASSERT_TRUE(failure.has_value()) << c.message;
      EXPECT_EQ(failure->Failure(), ResourceLimitFailure::InvalidConfiguration);
      EXPECT_EQ(std::string(failure->what()), c.message);
    }
  }
}

// Changes the environment of the whole process, so the variable is unset before the last
// expectation.
TEST(ResourceLimitPolicyTest, ReadsTheProcessEnvironmentWithoutALookup) {
  ::setenv("VELKOR_LIMIT_JSON_DEPTH", " 17 ", 1);
  EXPECT_EQ(ResourceLimitPolicy::FromEnvironment().MaxJsonDepth(), 17);
  ::setenv("VELKOR_LIMIT_JSON_DEPTH", "129", 1);
  EXPECT_THROW((void)ResourceLimitPolicy::FromEnvironment(), ResourceLimitException);
  ::unsetenv("VELKOR_LIMIT_JSON_DEPTH");
  // Getting 64 again after 17 shows that the environment is read afresh on each call and not
  // remembered.
  EXPECT_EQ(ResourceLimitPolicy::FromEnvironment().MaxJsonDepth(), 64);
}

TEST(ResourceLimitPolicyTest, FailureCodes) {
  // For the size and count limits the code is the same text as the variable that configures them.
  // The two timeout codes differ from their variables by lacking the _MS ending.
  const std::pair<ResourceLimitFailure, const char*> cases[] = {
      {ResourceLimitFailure::ProtocolHeaderBytesExceeded, "VELKOR_LIMIT_PROTOCOL_HEADER_BYTES"},
      {ResourceLimitFailure::ProtocolMessageBytesExceeded, "VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES"},
      {ResourceLimitFailure::JsonDepthExceeded, "VELKOR_LIMIT_JSON_DEPTH"},
      {ResourceLimitFailure::DocumentBytesExceeded, "VELKOR_LIMIT_DOCUMENT_BYTES"},
      {ResourceLimitFailure::WorkspaceFileCountExceeded, "VELKOR_LIMIT_WORKSPACE_FILES"},
      {ResourceLimitFailure::ResultItemCountExceeded, "VELKOR_LIMIT_RESULT_ITEMS"},
      {ResourceLimitFailure::PreviewRowCountExceeded, "VELKOR_LIMIT_PREVIEW_ROWS"},
      {ResourceLimitFailure::SchemaObjectCountExceeded, "VELKOR_LIMIT_SCHEMA_OBJECTS"},
      {ResourceLimitFailure::OperationTimeout, "VELKOR_LIMIT_OPERATION_TIMEOUT"},
      {ResourceLimitFailure::DatabaseTimeout, "VELKOR_LIMIT_DATABASE_TIMEOUT"},
      {ResourceLimitFailure::Cancelled, "VELKOR_LIMIT_CANCELLED"},
      {ResourceLimitFailure::InvalidConfiguration, "VELKOR_LIMIT_INVALID_CONFIGURATION"},
  };
  for (const auto& [failure, code] : cases) {
    EXPECT_EQ(ResourceLimitPolicy::FailureCode(failure), code);
    // The exception is given an unrelated message, so its code has to come from the failure kind.
    EXPECT_EQ(ResourceLimitException(failure, "m").Code(), code);
  }
  // The cast makes a value that must lie outside the twelve kinds listed above. It has to be
  // refused with an exception rather than given some code.
  try {
    (void)ResourceLimitPolicy::FailureCode(static_cast<ResourceLimitFailure>(12));
    FAIL() << "expected an out-of-range failure";
  } catch (const ArgumentOutOfRangeException& error) {
    // The message must name the offending argument in quotes; the rest of its wording is left
    // open.
    EXPECT_NE(std::string(error.what()).find("'failure'"), std::string::npos) << error.what();
  }
}

// Catching by the base class proves the inheritance that general handlers depend on. Because the
// catch is by reference, the object keeps its full type and the cast can recover the failure kind.
TEST(ResourceLimitPolicyTest, ExceptionIsAnInvalidOperationWithADefaultMessage) {
  try {
    throw ResourceLimitException(ResourceLimitFailure::SchemaObjectCountExceeded);
  } catch (const InvalidOperationException& error) {
    // No message was passed to the constructor, so this is the general text for an invalid state
    // and says nothing about the limit. The kind has to be read from Failure.
    EXPECT_EQ(std::string(error.what()), "Operation is not valid due to the current state of the object.");
    const auto* limit = dynamic_cast<const ResourceLimitException*>(&error);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->Failure(), ResourceLimitFailure::SchemaObjectCountExceeded);
  }
}

}  // namespace
}  // namespace velkor
