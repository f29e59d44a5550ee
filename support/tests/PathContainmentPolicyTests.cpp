/*
 * Checks how PathContainmentPolicy resolves a requested path against an allowed root, on a real
 * directory tree with real symbolic links. The fixture builds a root and a sibling folder outside
 * it; tests then add links and compare the lexical path, which keeps link names, with the physical
 * path, which has them followed. Refusals go through ExpectFailure, which pins the failure kind,
 * its code and the exact message. IsContained, the failure codes and the exception type are tested
 * without the fixture, as they need no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/PathContainmentPolicy.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// A workspace root below a temporary folder, with a sibling folder outside it.
class PathContainmentTest : public ::testing::Test {
 protected:
  // The outside folder and its file really exist, so a refusal of them has to come from
  // containment and not from a missing target.
  void SetUp() override {
    root = temp.Path() / "root";
    outside = temp.Path() / "outside";
    fs::create_directories(root / "src");
    fs::create_directories(outside);
    temp.Write("root/src/a.velkor", "a");
    temp.Write("root/f.txt", "f");
    temp.Write("outside/secret.sql", "s");
  }

  // Root() is the path as written, while Physical() follows links. Expected physical values must
  // go through Physical() because the temporary folder may itself lie behind a link. fs::canonical
  // throws for a path that does not exist, so it can be used only on existing entries.
  std::string Root() const { return root.string(); }
  std::string Physical(const fs::path& path) const { return fs::canonical(path).string(); }

  // Gives nullopt when the path is accepted. Other exception types are not caught here and fail
  // the test that called it. Without rootText the fixture's root is used.
  std::optional<PathContainmentException> FailureOf(const std::string& requested, PathContainmentTarget target,
                                                    std::optional<std::string> rootText = std::nullopt) const {
    try {
      (void)PathContainmentPolicy::Resolve(rootText.value_or(Root()), requested, target);
      return std::nullopt;
    } catch (const PathContainmentException& error) {
      return error;
    }
  }

  void ExpectFailure(const std::string& requested, PathContainmentTarget target, PathContainmentFailure failure,
                     const std::string& message, std::optional<std::string> rootText = std::nullopt) const {
    SCOPED_TRACE("requested '" + requested + "'");
    const auto error = FailureOf(requested, target, std::move(rootText));
    // Must come before the dereferences below. ASSERT_TRUE leaves only this helper, so the calling
    // test goes on with its next expectation.
    ASSERT_TRUE(error.has_value()) << "expected: " << message;
    EXPECT_EQ(error->Failure(), failure);
    EXPECT_EQ(error->Code(), PathContainmentPolicy::FailureCode(failure));
    EXPECT_EQ(std::string(error->what()), message);
    // Messages must not repeat the requested path. The check is limited to requests with a slash
    // because a short name can occur in the wording by chance: "x" is part of "existing".
    if (requested.find('/') != std::string::npos) {
      EXPECT_EQ(std::string(error->what()).find(requested), std::string::npos) << "message must not hold the path";
    }
  }

  TempDirectory temp;
  fs::path root;
  fs::path outside;
};

using Target = PathContainmentTarget;
using Failure = PathContainmentFailure;

TEST_F(PathContainmentTest, AcceptedPaths) {
  struct Case {
    std::string requested;
    Target target;
    std::string lexical;   // relative to the root
    bool exists;
  };
  // The "x" in "src//./x/../a.velkor" does not exist, so ".." has to be cancelled in the text and
  // not looked up on disk. The last case steps out of the root and back in: containment is judged
  // on the normalised result, not on the steps. Output targets are accepted whether or not they
  // exist, and Exists() tells the two apart.
  const Case cases[] = {
      {".", Target::ExistingDirectory, "", true},
      {"src/a.velkor", Target::ExistingFile, "src/a.velkor", true},
      {"src//./x/../a.velkor", Target::ExistingFile, "src/a.velkor", true},
      {(root / "src").string(), Target::ExistingDirectory, "src", true},
      {"src/a.velkor", Target::OutputFile, "src/a.velkor", true},
      {"src", Target::OutputDirectory, "src", true},
      {"missing.sql", Target::OutputFile, "missing.sql", false},
      {"out/a/b.sql", Target::OutputFile, "out/a/b.sql", false},
      {"out/a", Target::OutputDirectory, "out/a", false},
      {"src/../../root/src", Target::ExistingDirectory, "src", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    const PathContainmentResolution resolution = PathContainmentPolicy::Resolve(Root(), c.requested, c.target);
    // Joining an empty path would add a trailing separator ("/r" / "" is "/r/"), so the root
    // itself is a separate case here and in the physical path below.
    const std::string lexical = c.lexical.empty() ? Root() : (root / c.lexical).string();
    EXPECT_EQ(resolution.LexicalRoot(), Root());
    EXPECT_EQ(resolution.PhysicalRoot(), Physical(root));
    EXPECT_EQ(resolution.LexicalPath(), lexical);
    const std::string physical =
        c.lexical.empty() ? Physical(root) : (fs::path(Physical(root)) / c.lexical).string();
    EXPECT_EQ(resolution.PhysicalPath(), physical);
    EXPECT_EQ(resolution.Target(), c.target);
    EXPECT_EQ(resolution.Exists(), c.exists);
  }
  EXPECT_FALSE(fs::exists(root / "out")) << "resolution never changes the disk";
}

TEST_F(PathContainmentTest, RefusedPaths) {
  const std::string outsideLexically = "The requested path is outside the allowed root.";
  const std::string wrongKind = "The requested path has the wrong filesystem entry kind.";
  const std::string missing = "The requested path does not exist.";
  ExpectFailure("../x", Target::OutputFile, Failure::OutsideRoot, outsideLexically);
  // "src/.." cancels out and the next ".." leaves the root. The target exists and has the right
  // kind, so only its place can be the reason for refusal.
  ExpectFailure("src/../../outside/secret.sql", Target::ExistingFile, Failure::OutsideRoot, outsideLexically);
  ExpectFailure((outside / "secret.sql").string(), Target::ExistingFile, Failure::OutsideRoot, outsideLexically);
  ExpectFailure(Root() + "x/y", Target::OutputFile, Failure::OutsideRoot, outsideLexically);  // shares a prefix only
  // An ancestor of the root is not contained in it, although it is an existing directory.
  ExpectFailure("/", Target::ExistingDirectory, Failure::OutsideRoot, outsideLexically);
  // Only the two Existing targets require an entry; AcceptedPaths resolves missing names for the
  // output targets.
  ExpectFailure("nothing.velkor", Target::ExistingFile, Failure::MissingTarget, missing);
  ExpectFailure("nothing", Target::ExistingDirectory, Failure::MissingTarget, missing);
  // The kind is checked for output targets too when something already exists there: a directory
  // cannot serve as an output file, nor a file as an output directory.
  ExpectFailure("src", Target::ExistingFile, Failure::WrongTargetKind, wrongKind);
  ExpectFailure("src", Target::OutputFile, Failure::WrongTargetKind, wrongKind);
  ExpectFailure("f.txt", Target::ExistingDirectory, Failure::WrongTargetKind, wrongKind);
  ExpectFailure("f.txt", Target::OutputDirectory, Failure::WrongTargetKind, wrongKind);
  // A regular file cannot have children, so these outputs could never be created. In the second
  // case "deeper" does not exist either, so the file has to be found further up than the direct
  // parent.
  ExpectFailure("f.txt/x.sql", Target::OutputFile, Failure::WrongTargetKind,
                "The requested output path descends through a regular file.");
  ExpectFailure("f.txt/deeper/x.sql", Target::OutputDirectory, Failure::WrongTargetKind,
                "The requested output path descends through a regular file.");
}

TEST_F(PathContainmentTest, InvalidPathsAndRoots) {
  const std::string invalid = "The requested path is invalid.";
  // The length is passed because a plain literal would end at the embedded NUL and leave the
  // harmless "src/a". The 20 covers the 19 characters written plus the literal's own terminator.
  ExpectFailure(std::string("src/a\0../../outside", 20), Target::OutputFile, Failure::InvalidPath, invalid);
  // A NUL in the root text is reported as InvalidPath, not InvalidRoot.
  ExpectFailure("src/a.velkor", Target::ExistingFile, Failure::InvalidPath, invalid, Root() + std::string("\0x", 2));
  // Two length cases: one very long name, then a name of 300 characters in an otherwise short
  // path, beyond the 255 bytes common Linux file systems allow for a name. Both must surface as a
  // containment failure and not as a raw filesystem error.
  ExpectFailure(std::string(5000, 'a'), Target::OutputFile, Failure::InvalidPath, invalid);
  ExpectFailure("src/" + std::string(300, 'n'), Target::OutputFile, Failure::InvalidPath, invalid);

  const std::string notADirectory = "The allowed path root must be an existing directory.";
  // A root that is a file and a root that does not exist share one failure and one message.
  ExpectFailure("x", Target::OutputFile, Failure::InvalidRoot, notADirectory, (root / "f.txt").string());
  ExpectFailure("x", Target::OutputFile, Failure::InvalidRoot, notADirectory, (root / "none").string());
  // The root check comes before the containment check.
  ExpectFailure("../x", Target::OutputFile, Failure::InvalidRoot, notADirectory, (root / "none").string());
}

TEST_F(PathContainmentTest, BlankArgumentsAreArgumentErrors) {
  // The first value is the root text, unless it starts with "RP:"; then the rest is the requested
  // path and the root is valid. So "RP: " tests a requested path of one space, and "  \t" tests a
  // blank root with the request "x".
  const std::pair<std::string, std::string> cases[] = {
      {"", "allowedRoot"}, {"  \t", "allowedRoot"}, {"RP:", "requestedPath"}, {"RP: ", "requestedPath"}};
  for (const auto& [text, parameter] : cases) {
    const bool blankRoot = text.rfind("RP:", 0) != 0;
    const std::string rootText = blankRoot ? text : Root();
    const std::string requested = blankRoot ? "x" : text.substr(3);
    try {
      (void)PathContainmentPolicy::Resolve(rootText, requested, Target::OutputFile);
      ADD_FAILURE() << "expected an argument error for " << parameter;
    } catch (const PathContainmentException&) {
      ADD_FAILURE() << "a blank argument is not a containment failure";
    } catch (const ArgumentException& error) {
      // The parameter name is searched for in quotes, which shows that the error blames the right
      // one of the two arguments.
      EXPECT_NE(std::string(error.what()).find("'" + parameter + "'"), std::string::npos) << error.what();
    }
  }
}

TEST_F(PathContainmentTest, LinksInsideTheRootResolveToTheirTarget) {
  fs::create_directory_symlink(root / "src", root / "alias");
  // A relative link target is read from the folder that holds the link. The one below climbs out
  // with ".." and comes back to root/src, which is allowed because only the final place counts.
  fs::create_symlink("src/a.velkor", root / "a-link");
  fs::create_directory_symlink("../root/src", root / "relative-alias");

  const auto viaDirectory = PathContainmentPolicy::Resolve(Root(), "alias/a.velkor", Target::ExistingFile);
  EXPECT_EQ(viaDirectory.LexicalPath(), (root / "alias/a.velkor").string());
  EXPECT_EQ(viaDirectory.PhysicalPath(), Physical(root / "src/a.velkor"));

  const auto fileLink = PathContainmentPolicy::Resolve(Root(), "a-link", Target::OutputFile);
  EXPECT_EQ(fileLink.LexicalPath(), (root / "a-link").string());
  EXPECT_EQ(fileLink.PhysicalPath(), Physical(root / "src/a.velkor"));
  EXPECT_TRUE(fileLink.Exists());

  // The existing part is resolved through the link and the missing "new/out.sql" is appended to
  // it. The expected value is built the same way, since fs::canonical would throw on the missing
  // tail.
  const auto output = PathContainmentPolicy::Resolve(Root(), "relative-alias/new/out.sql", Target::OutputFile);
  EXPECT_EQ(output.PhysicalPath(), Physical(root / "src") + "/new/out.sql");
  EXPECT_FALSE(output.Exists());
}

// The link names lie inside the root, so the lexical check passes and the refusal comes from the
// physical one. That is why the message says "resolves outside" here, unlike in RefusedPaths.
TEST_F(PathContainmentTest, LinksLeavingTheRootAreRefused) {
  fs::create_directory_symlink(outside, root / "escape");
  fs::create_symlink(outside / "secret.sql", root / "secret-link");
  const std::string physicallyOutside = "The requested path resolves outside the allowed root.";
  ExpectFailure("escape", Target::ExistingDirectory, Failure::OutsideRoot, physicallyOutside);
  ExpectFailure("escape/secret.sql", Target::ExistingFile, Failure::OutsideRoot, physicallyOutside);
  ExpectFailure("secret-link", Target::OutputFile, Failure::OutsideRoot, physicallyOutside);
  // A new file below an escaping link would be written outside.
  ExpectFailure("escape/new/x.sql", Target::OutputFile, Failure::OutsideRoot, physicallyOutside);
}

TEST_F(PathContainmentTest, DanglingAndLoopingLinks) {
  // The target would lie inside the root, yet the link is refused because it cannot be followed.
  // Creating a link does not need its target, so loop-a can be made before loop-b.
  fs::create_symlink(root / "gone", root / "dangling");
  fs::create_symlink(root / "loop-b", root / "loop-a");
  fs::create_symlink(root / "loop-a", root / "loop-b");
  const std::string badLink = "The requested path is a dangling or unreadable symbolic link.";
  // Output targets are included because a broken link is an existing entry and must not pass for a
  // free name.
  for (Target target : {Target::ExistingFile, Target::ExistingDirectory, Target::OutputFile, Target::OutputDirectory}) {
    SCOPED_TRACE(ToString(target));
    ExpectFailure("dangling", target, Failure::LinkResolutionFailed, badLink);
    ExpectFailure("loop-a", target, Failure::LinkResolutionFailed, badLink);
  }
  // Writing below a dangling link could create its target anywhere.
  ExpectFailure("dangling/x.sql", Target::OutputFile, Failure::LinkResolutionFailed,
                "The requested path cannot be resolved safely.");
}

// A path equal to the root counts as contained, also when it is reached through a link.
TEST_F(PathContainmentTest, ALinkThatResolvesToTheRootIsContained) {
  fs::create_directory_symlink(root, root / "self");
  const auto resolution = PathContainmentPolicy::Resolve(Root(), "self", Target::ExistingDirectory);
  EXPECT_EQ(resolution.PhysicalPath(), Physical(root));
}

TEST_F(PathContainmentTest, RootBehindALink) {
  // The link sits beside the root and not in it, and is passed as the root. Lexical values keep
  // the link's name and physical ones drop it, so each path has to be compared with the root of
  // its own form.
  fs::create_directory_symlink(root, temp.Path() / "root-link");
  const std::string linkedRoot = (temp.Path() / "root-link").string();
  const auto resolution = PathContainmentPolicy::Resolve(linkedRoot, "src/a.velkor", Target::ExistingFile);
  EXPECT_EQ(resolution.LexicalRoot(), linkedRoot);
  EXPECT_EQ(resolution.PhysicalRoot(), Physical(root));
  EXPECT_EQ(resolution.LexicalPath(), linkedRoot + "/src/a.velkor");
  EXPECT_EQ(resolution.PhysicalPath(), Physical(root / "src/a.velkor"));
}

// Link n(k) points at "n(k-1)/d", so resolving n(k) nests k link resolutions
// and ends in real/d/.../d (k levels).
TEST_F(PathContainmentTest, FortyNestedLinkResolutionsSucceedAndFortyOneFail) {
  fs::path deep = root / "n0";
  fs::create_directory(deep);
  // Each pass makes the next "d" level before its link, so no link dangles: n1 leads to n0/d, n2
  // to n1/d and so to n0/d/d. Any failure of n41 is therefore due to the number of links.
  for (int k = 1; k <= 41; ++k) {
    deep /= "d";
    fs::create_directory(deep);
    fs::create_directory_symlink("n" + std::to_string(k - 1) + "/d", root / ("n" + std::to_string(k)));
  }
  const auto forty = PathContainmentPolicy::Resolve(Root(), "n40", Target::ExistingDirectory);
  // n40 ends forty levels below n0, the one real directory in the chain.
  std::string expected = Physical(root / "n0");
  for (int k = 0; k < 40; ++k) expected += "/d";
  EXPECT_EQ(forty.PhysicalPath(), expected);

  ExpectFailure("n41", Target::ExistingDirectory, Failure::LinkResolutionFailed,
                "The requested path is a dangling or unreadable symbolic link.");
  // The kernel's own link limit may refuse the path first; the depth guard
  // holds for any caller that recurses through ResolveExistingPath.
  EXPECT_EQ(PathContainmentPolicy::ResolveExistingPath(Root(), 40), Physical(root));
  try {
    (void)PathContainmentPolicy::ResolveExistingPath(Root(), 41);
    FAIL() << "expected the link safety limit";
  } catch (const IoException& error) {
    EXPECT_EQ(std::string(error.what()), "Symbolic-link resolution exceeded the safety limit: " + Root());
  }
}

TEST(PathContainmentPolicyTest, IsContained) {
  struct Case {
    const char* root;
    const char* path;
    bool contained;
  };
  // The cases fix the rules of the comparison: both sides are normalised ("/w/a/.." becomes "/w"),
  // a trailing slash is ignored, letter case matters, and a match must end at a separator, so
  // "/wx" is not in "/w". "..data" is an ordinary name, not a step up.
  const Case cases[] = {
      {"/w", "/w", true},          {"/w/", "/w", true},         {"/w", "/w/..data", true},
      {"/w", "/w/a/../b", true},   {"/w", "/w/..", false},      {"/w", "/w/../w2", false},
      {"/w", "/wx", false},        {"/w", "/W/a", false},       {"/", "/anything", true},
      {"/w/a/..", "/w/b", true},   {"/w", "/w/./../w/c", true}, {"/w", "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathContainmentPolicy::IsContained(c.root, c.path), c.contained) << c.root << " " << c.path;
  }
}

// Guards against treating any relative path that begins with two dots as leaving the root, here
// through the full Resolve on a real file.
TEST_F(PathContainmentTest, DotDotNamesDirectlyUnderTheRootAreContained) {
  temp.Write("root/..data", "x");
  const auto resolution = PathContainmentPolicy::Resolve(Root(), "..data", Target::ExistingFile);
  EXPECT_EQ(resolution.LexicalPath(), (root / "..data").string());
}

TEST(PathContainmentPolicyTest, FailureCodes) {
  const std::pair<PathContainmentFailure, const char*> cases[] = {
      {Failure::InvalidRoot, "invalid-root"},       {Failure::InvalidPath, "invalid-path"},
      {Failure::OutsideRoot, "outside-root"},       {Failure::MissingTarget, "missing-target"},
      {Failure::WrongTargetKind, "wrong-target-kind"}, {Failure::LinkResolutionFailed, "link-resolution-failed"},
  };
  for (const auto& [failure, code] : cases) EXPECT_EQ(PathContainmentPolicy::FailureCode(failure), code);
  try {
    (void)PathContainmentPolicy::FailureCode(static_cast<PathContainmentFailure>(6));
    FAIL() << "expected an out-of-range failure";
  } catch (const ArgumentOutOfRangeException& error) {
    EXPECT_NE(std::string(error.what()).find("Unknown containment failure."), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("'failure'"), std::string::npos);
  }
}

TEST(PathContainmentPolicyTest, ExceptionCarriesItsCauseAndIsAnInvalidOperation) {
  const PathContainmentException error(Failure::LinkResolutionFailed, "m",
                                       std::make_exception_ptr(IoException("cause")));
  // Binding to the base class compiles only while the exception derives from
  // InvalidOperationException, which lets handlers for that type catch it.
  const InvalidOperationException& base = error;
  EXPECT_EQ(std::string(base.what()), "m");
  EXPECT_EQ(error.Code(), "link-resolution-failed");
  // Has to stop the test when there is no cause, because rethrowing a null exception_ptr is
  // undefined behaviour. The rethrow then shows that the cause kept its own type.
  ASSERT_TRUE(error.InnerException());
  EXPECT_THROW(std::rethrow_exception(error.InnerException()), IoException);
}

}  // namespace
}  // namespace velkor
