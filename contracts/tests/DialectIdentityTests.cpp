// Dialect identity, backend version, capability and descriptor values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "contracts/BackendDescriptor.h"
#include "contracts/ContractErrors.h"

namespace velkor {
namespace {

TEST(DialectIdentityTest, ParsesAliasesLeniently) {
  // Surrounding blanks and letter case are ignored, and a hyphen or underscore may split the
  // ClickHouse name. Each row points at the shared identity it should yield.
  const struct {
    const char* text;
    const DialectIdentity* expected;
  } cases[] = {
      {"  ClickHouse\t", &DialectIdentity::ClickHouse}, {"CH", &DialectIdentity::ClickHouse},
      {"Click-House", &DialectIdentity::ClickHouse},    {"click_house", &DialectIdentity::ClickHouse},
      {"Postgres", &DialectIdentity::PostgreSql},       {"PG", &DialectIdentity::PostgreSql},
      {"postgresql", &DialectIdentity::PostgreSql},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DialectIdentity::Parse(c.text), *c.expected) << c.text;
  }
  EXPECT_EQ(DialectIdentity::ClickHouse.ToString(), "clickhouse");
  EXPECT_EQ(DialectIdentity::PostgreSql.ToString(), "postgresql");
}

TEST(DialectIdentityTest, UnknownTextFailsWithTheTextUnchanged) {
  // A space inside the name is not accepted as a separator, unlike the hyphen and underscore. The
  // blanks around mysql must survive into the message, so the error has to quote the raw input and
  // not the trimmed form.
  for (const char* text : {"click house", " mysql ", ""}) {
    try {
      DialectIdentity::Parse(text);
      // FAIL returns from the whole test, so the texts after a wrongly accepted one are not tried.
      FAIL() << text;
    } catch (const ContractFormatException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unsupported dialect identity: ") + text);
    }
  }
}

TEST(DialectIdentityTest, FailedTryParseYieldsTheEmptyIdentity) {
  // Starts from a real identity so that the reset to the empty one can be seen; a failed TryParse
  // overwrites its output argument.
  DialectIdentity result = DialectIdentity::ClickHouse;
  EXPECT_FALSE(DialectIdentity::TryParse(std::nullopt, result));
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(result.ToString(), "");
  EXPECT_EQ(result.Hash(), 0u);
  EXPECT_NE(result, DialectIdentity::ClickHouse);
  EXPECT_NE(result, DialectIdentity::PostgreSql);

  // Set again because the first failed call has already emptied it.
  result = DialectIdentity::ClickHouse;
  EXPECT_FALSE(DialectIdentity::TryParse("sqlite", result));
  EXPECT_EQ(result, DialectIdentity());
}

TEST(BackendVersionTest, ParsesAndPrintsCanonically) {
  // Repeated leading v letters of either case and blanks around the parts are dropped, and missing
  // parts read as zero. Printing leaves out trailing zero parts only: 24.0 prints as 24, but
  // 24.0.1 keeps its middle zero because the patch is not zero. 2147483647 is the largest value a
  // 32-bit signed int holds.
  const struct {
    const char* text;
    int major, minor, patch;
    const char* printed;
  } cases[] = {
      {"v24.8", 24, 8, 0, "24.8"},    {"VV1.2.3", 1, 2, 3, "1.2.3"},
      {" 24 . 8 ", 24, 8, 0, "24.8"}, {"24", 24, 0, 0, "24"},
      {"24.0", 24, 0, 0, "24"},       {"24.0.1", 24, 0, 1, "24.0.1"},
      {"vVv0", 0, 0, 0, "0"},         {"2147483647.0.7", 2147483647, 0, 7, "2147483647.0.7"},
  };
  for (const auto& c : cases) {
    const BackendVersion version = BackendVersion::Parse(c.text);
    // Comparing with a version built from numbers checks the parts separately from the printed
    // form.
    EXPECT_EQ(version, BackendVersion(c.major, c.minor, c.patch)) << c.text;
    EXPECT_EQ(version.ToString(), c.printed) << c.text;
  }
  EXPECT_EQ(BackendVersion().ToString(), "0");
}

TEST(BackendVersionTest, MalformedTextsFail) {
  // Signs, suffixes, empty parts, a fourth part and inner blanks without a dot are all refused.
  // 2147483648 is one more than a 32-bit signed int can hold, so it must fail instead of wrapping
  // to a negative number.
  for (const char* text : {"24.", ".8", "1.2.3.4", "-1", "+1", "24.8-beta", "2147483648", "1..2", "", "   ", "v",
                           "24 8", "1,000", "\xD9\xA3"}) {
    // A non-default start value shows that failure resets the output to the default version.
    BackendVersion result(1, 2, 3);
    EXPECT_FALSE(BackendVersion::TryParse(text, result)) << text;
    EXPECT_EQ(result, BackendVersion()) << text;
    try {
      BackendVersion::Parse(text);
      ADD_FAILURE() << text;
    } catch (const ContractFormatException& e) {
      // The message repeats the input as given, blanks included.
      EXPECT_EQ(std::string(e.what()), std::string("Invalid backend version: ") + text);
    }
  }
  BackendVersion result;
  EXPECT_FALSE(BackendVersion::TryParse(std::nullopt, result));
}

TEST(BackendVersionTest, OrdersNumericallyPartByPart) {
  // Goes through Parse so that the orderings below also cover versions with an omitted patch.
  const auto v = [](const char* text) { return BackendVersion::Parse(text); };
  EXPECT_EQ(v("24.8").CompareTo(v("24.7.9")), 1);
  // Parts compare as numbers: 8 is less than 10, although as text 24.8 would sort after 24.10.
  EXPECT_EQ(v("24.8").CompareTo(v("24.10")), -1);
  EXPECT_EQ(v("24.8").CompareTo(v("24.8.0")), 0);
  EXPECT_LT(v("24.8"), v("24.10"));
  // An omitted patch equals an explicit zero, so both spellings must also hash alike to work as
  // one key.
  EXPECT_EQ(v("24.8").Hash(), v("24.8.0").Hash());
}

TEST(BackendVersionTest, NegativeComponentsAreOutOfRange) {
  // Puts one negative value in each position in turn. The reported parameter is major in all three
  // cases, even when the minor or the patch is at fault.
  for (auto parts : {std::array{-1, 0, 0}, std::array{0, -1, 0}, std::array{0, 0, -1}}) {
    try {
      BackendVersion(parts[0], parts[1], parts[2]);
      ADD_FAILURE();
    } catch (const ContractArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.ParamName(), "major");
      EXPECT_STREQ(e.what(), "Backend version components must be non-negative.");
    }
  }
}

TEST(BackendCapabilityTest, NormalisesOrRefuses) {
  EXPECT_EQ(BackendCapability::Parse(" Alpha.Beta-2").Value(), "alpha.beta-2");
  // 64 characters is the longest name accepted; the 65-character text below is refused.
  EXPECT_EQ(BackendCapability::Parse(std::string(64, 'a')).Value(), std::string(64, 'a'));

  const std::string tooLong(65, 'a');
  // An underscore is refused here, though dialect names allow one. Empty and blank texts get a
  // message of their own that does not quote the input, while the others are quoted in full.
  const struct {
    std::string text;
    std::string message;
  } failures[] = {
      {"a_b", "Invalid backend capability: a_b"},
      {tooLong, "Invalid backend capability: " + tooLong},
      {"caf\xC3\xA9", "Invalid backend capability: caf\xC3\xA9"},
      {"", "Backend capability cannot be empty."},
      {" \t ", "Backend capability cannot be empty."},
  };
  for (const auto& f : failures) {
    try {
      BackendCapability::Parse(f.text);
      ADD_FAILURE() << f.text;
    } catch (const ContractFormatException& e) {
      EXPECT_EQ(e.what(), f.message);
    }
  }
  EXPECT_EQ(BackendCapability().Hash(), 0u);
  // Parsing lowercases the name, so case differences are gone before values are compared.
  EXPECT_EQ(BackendCapability::Parse("X"), BackendCapability::Parse("x"));
}

TEST(BackendDescriptorTest, KeepsFirstOfEachCapabilityInOrder) {
  const auto alpha = BackendCapability::Parse("alpha");
  const auto beta = BackendCapability::Parse("beta");
  // ALPHA is normalised to alpha when parsed and therefore repeats the first entry. Of the three
  // capabilities two remain, in the order of their first appearance.
  const BackendDescriptor descriptor(1, DialectIdentity::ClickHouse, BackendVersion::Parse("24.8"),
                                     ImmutableList<BackendCapability>{alpha, beta, BackendCapability::Parse("ALPHA")});
  ASSERT_EQ(descriptor.Capabilities().size(), 2u);
  EXPECT_EQ(descriptor.Capabilities()[0], alpha);
  EXPECT_EQ(descriptor.Capabilities()[1], beta);
  EXPECT_EQ(
      descriptor.ToString(),
      "BackendDescriptor { ContractVersion = 1, Dialect = clickhouse, Version = 24.8, Capabilities = ContractList }");
  // Capabilities compare by list identity.
  const BackendDescriptor copy = descriptor;
  EXPECT_EQ(copy, descriptor);
  // Lists the same two capabilities that the first descriptor ended up with, but in a list object
  // of its own.
  const BackendDescriptor rebuilt(1, DialectIdentity::ClickHouse, BackendVersion::Parse("24.8"),
                                  ImmutableList<BackendCapability>{alpha, beta});
  EXPECT_NE(rebuilt, descriptor);
}

TEST(BackendDescriptorTest, ChecksInOrder) {
  const auto none = ImmutableList<BackendCapability>::Empty();
  const auto v24 = BackendVersion(24, 8, 0);
  // Runs a constructor call that must throw and compares the parameter name and message. Either
  // exception type will do, so those two strings are what tell the checks apart.
  const auto expectArgument = [](auto build, const char* param, const char* message) {
    try {
      build();
      ADD_FAILURE() << message;
    } catch (const ContractArgumentOutOfRangeException& e) {
      EXPECT_EQ(e.ParamName(), param);
      EXPECT_STREQ(e.what(), message);
    } catch (const ContractArgumentException& e) {
      EXPECT_EQ(e.ParamName(), param);
      EXPECT_STREQ(e.what(), message);
    }
  };
  // Every argument is unacceptable here, so the reported name shows that the contract version is
  // checked first.
  expectArgument([&] { BackendDescriptor(2, DialectIdentity(), BackendVersion(), nullptr); }, "contractVersion",
                 "Backend contract version must be 1.");
  // The dialect is looked at before the version.
  expectArgument([&] { BackendDescriptor(1, DialectIdentity(), BackendVersion(), none); }, "dialect",
                 "Backend dialect identity is required.");
  // A major part of zero counts as no version, even with a minor part of 5.
  expectArgument([&] { BackendDescriptor(1, DialectIdentity::ClickHouse, BackendVersion(0, 5, 0), none); }, "version",
                 "Backend version is required.");
  // An absent list is reported differently from a list holding an empty capability, which is the
  // next case.
  expectArgument([&] { BackendDescriptor(1, DialectIdentity::ClickHouse, v24, nullptr); }, "capabilities",
                 "Value cannot be null.");
  // The empty capability comes second, so a check of the first element alone would miss it.
  expectArgument(
      [&] {
        BackendDescriptor(1, DialectIdentity::ClickHouse, v24,
                          ImmutableList<BackendCapability>{BackendCapability::Parse("a"), BackendCapability()});
      },
      "capabilities", "Backend capabilities cannot contain an empty identity.");
}

TEST(ContractValuesTest, HashAlikeWhenEqual) {
  // A set ends up with one element only if both the hash and the equality of the two values agree,
  // which is the contract unordered containers depend on.
  std::unordered_set<DialectIdentity> dialects{DialectIdentity::Parse("ch"), DialectIdentity::Parse("ClickHouse")};
  EXPECT_EQ(dialects.size(), 1u);
  std::unordered_set<BackendCapability> capabilities{BackendCapability::Parse("A.b"), BackendCapability::Parse("a.B")};
  EXPECT_EQ(capabilities.size(), 1u);
}

}  // namespace
}  // namespace velkor
