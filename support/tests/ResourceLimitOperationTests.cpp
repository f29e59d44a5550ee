/*
 * Exercises how an operation's deadline and its caller's cancellation reach nested scopes,
 * database calls and worker threads. Entering a scope makes it current for the calling thread, and
 * the static checks then find it without being handed a reference. The tests provoke an ending by
 * sleeping past a real deadline or cancelling a source, then compare the failure's kind and exact
 * text. The current scope is state shared between tests on the same thread, so a scope left behind
 * would change the result of a later one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/CancellationToken.h"
#include "support/ResourceLimitDatabaseOperation.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Builds the policy through the same parsing as real configuration, but from a map, so the process
// environment plays no part. The values must therefore lie within the accepted ranges, otherwise
// this throws instead of returning a policy.
ResourceLimitPolicy PolicyWith(int operationTimeoutMs, int databaseTimeoutMs = 30000) {
  // The transparent comparator lets find take the string_view directly, without building a
  // temporary string.
  std::map<std::string, std::string, std::less<>> variables{
      {"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", std::to_string(operationTimeoutMs)},
      {"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", std::to_string(databaseTimeoutMs)}};
  // The map is captured by value, so the lookup does not depend on the local variable's lifetime.
  return ResourceLimitPolicy::FromEnvironment([variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// Both values are the largest the policy accepts, five minutes and two minutes. A scope using them
// does not expire within a test, so a timeout seen there must come from another scope.
const ResourceLimitPolicy kLong = PolicyWith(300000, 120000);
// A deadline short enough to sleep past, long enough that entering a scope
// never outlives it, even under the sanitizers on a loaded machine.
constexpr int kShortMs = 50;
// sleep_for waits at least the requested time, so 120 ms is certain to pass a 50 ms deadline that
// was set before the sleep.
constexpr auto kPastShort = std::chrono::milliseconds(120);

// The failure `action` throws, or nullopt when it returns.
std::optional<ResourceLimitException> FailureOf(const std::function<void()>& action) {
  // Other exception types are not caught here. They leave the helper and fail the test that called
  // it, rather than looking like a limit failure.
  try {
    action();
    return std::nullopt;
  } catch (const ResourceLimitException& error) {
    return error;
  }
}

void ExpectFailure(const std::function<void()>& action, ResourceLimitFailure kind, const std::string& message) {
  const auto failure = FailureOf(action);
  // A fatal assertion returns from this helper alone. That keeps the lines below from reading an
  // empty optional, while the calling test still runs on.
  ASSERT_TRUE(failure.has_value()) << "expected: " << message;
  EXPECT_EQ(failure->Failure(), kind);
  EXPECT_EQ(std::string(failure->what()), message);
}

const char* const kTimedOut = "The operation exceeded its configured deadline.";
const char* const kCancelled = "The operation was cancelled by the caller.";

TEST(ResourceLimitOperationTest, OutsideAnyScopeNothingHappens) {
  EXPECT_NO_THROW(ResourceLimitOperation::Checkpoint());
  const CancellationToken token = ResourceLimitOperation::CurrentCancellationToken();
  EXPECT_FALSE(token.CanBeCanceled());
  EXPECT_FALSE(token.IsCancellationRequested());
  EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());
}

// No cancel call is made in this test, so elapsed time must be enough. The static check, the
// scope's own check and the token all have to agree once 50 ms have passed.
TEST(ResourceLimitOperationTest, DeadlineIsNoticedByTheClock) {
  auto scope = ResourceLimitOperation::Enter(PolicyWith(kShortMs));
  std::this_thread::sleep_for(kPastShort);
  ExpectFailure(ResourceLimitOperation::Checkpoint, ResourceLimitFailure::OperationTimeout, kTimedOut);
  ExpectFailure([&] { scope.ThrowIfCancellationRequested(); }, ResourceLimitFailure::OperationTimeout, kTimedOut);
  EXPECT_TRUE(ResourceLimitOperation::CurrentCancellationToken().IsCancellationRequested());
  // Reads the optional without testing it first. This relies on an expired deadline staying
  // expired, so that Checkpoint throws again as it did above.
  EXPECT_EQ(FailureOf(ResourceLimitOperation::Checkpoint)->Code(), "VELKOR_LIMIT_OPERATION_TIMEOUT");
}

TEST(ResourceLimitOperationTest, CallerCancellationAfterEntry) {
  CancellationTokenSource caller;
  // With the long policy the deadline cannot interfere, so the change between the checks before
  // and after Cancel comes from the caller's token.
  auto scope = ResourceLimitOperation::Enter(kLong, caller.Token());
  EXPECT_NO_THROW(ResourceLimitOperation::Checkpoint());
  EXPECT_FALSE(ResourceLimitOperation::CurrentCancellationToken().IsCancellationRequested());
  caller.Cancel();
  EXPECT_TRUE(ResourceLimitOperation::CurrentCancellationToken().IsCancellationRequested());
  ExpectFailure(ResourceLimitOperation::Checkpoint, ResourceLimitFailure::Cancelled, kCancelled);
}

TEST(ResourceLimitOperationTest, EnterWithACancelledTokenLeavesTheSlotAsItWas) {
  CancellationTokenSource caller;
  caller.Cancel();
  // Entry checks the caller's token before handing out a scope, so an already cancelled token
  // makes Enter itself throw.
  ExpectFailure([&] { (void)ResourceLimitOperation::Enter(kLong, caller.Token()); }, ResourceLimitFailure::Cancelled,
                kCancelled);
  EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());

  // Repeats the failed entry with a scope already current. Restoring the slot must mean going back
  // to the outer scope, not emptying it.
  auto outer = ResourceLimitOperation::Enter(kLong);
  ExpectFailure([&] { (void)ResourceLimitOperation::Enter(kLong, caller.Token()); }, ResourceLimitFailure::Cancelled,
                kCancelled);
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), outer.Token());
}

// The variable is process-wide, so it has to be unset at the end. Otherwise later reads of the
// environment would pick up the 1 ms timeout.
TEST(ResourceLimitOperationTest, EnterWithoutAPolicyReadsTheEnvironment) {
  ::setenv("VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "300001", 1);
  // 300001 is one above the accepted maximum, so reading the policy fails before a scope can
  // become current.
  ExpectFailure([] { (void)ResourceLimitOperation::Enter(); }, ResourceLimitFailure::InvalidConfiguration,
                "VELKOR_LIMIT_OPERATION_TIMEOUT_MS must be an integer between 1 and 300000.");
  EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());
  ::setenv("VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1", 1);
  // On a slow machine the 1 ms deadline can pass before Enter's own check:
  // either place must report the timeout.
  ExpectFailure(
      [] {
        // The scope is local to the lambda, so when Checkpoint throws, unwinding leaves the scope
        // before the failure is compared.
        auto scope = ResourceLimitOperation::Enter();
        std::this_thread::sleep_for(5ms);
        ResourceLimitOperation::Checkpoint();
      },
      ResourceLimitFailure::OperationTimeout, kTimedOut);
  ::unsetenv("VELKOR_LIMIT_OPERATION_TIMEOUT_MS");
}

TEST(ResourceLimitOperationTest, NestedScopesReportTheRightReason) {
  // The parent's deadline reaches an inner scope whose own deadline is far.
  {
    auto outer = ResourceLimitOperation::Enter(PolicyWith(kShortMs));
    std::this_thread::sleep_for(kPastShort);
    // Entering runs the check at once, so the inner scope cannot even start.
    ExpectFailure([] { (void)ResourceLimitOperation::Enter(kLong); }, ResourceLimitFailure::OperationTimeout,
                  kTimedOut);
  }
  {
    auto outer = ResourceLimitOperation::Enter(PolicyWith(20));
    CancellationTokenSource innerCaller;
    // The inner scope has to be entered within the outer scope's 20 ms, since entry would
    // otherwise fail as in the block above.
    auto inner = ResourceLimitOperation::Enter(kLong, innerCaller.Token());
    std::this_thread::sleep_for(30ms);
    ExpectFailure(ResourceLimitOperation::Checkpoint, ResourceLimitFailure::OperationTimeout, kTimedOut);
    EXPECT_TRUE(inner.Token().IsCancellationRequested()) << "linked to the parent";
    // The innermost caller's cancellation wins over every deadline.
    innerCaller.Cancel();
    // The same check reported a timeout a moment ago and now reports cancellation. The reason is
    // worked out anew at the check, not fixed by the first failure.
    ExpectFailure(ResourceLimitOperation::Checkpoint, ResourceLimitFailure::Cancelled, kCancelled);
  }
  {
    // An outer caller's cancellation wins over the inner scope's deadline.
    CancellationTokenSource outerCaller;
    auto outer = ResourceLimitOperation::Enter(kLong, outerCaller.Token());
    // By the time the outer caller cancels, this scope's 50 ms deadline has long passed. Both
    // reasons then hold at once, which is what makes the order between them visible.
    auto inner = ResourceLimitOperation::Enter(PolicyWith(kShortMs));
    std::this_thread::sleep_for(kPastShort);
    outerCaller.Cancel();
    ExpectFailure(ResourceLimitOperation::Checkpoint, ResourceLimitFailure::Cancelled, kCancelled);
    // The outer scope itself is not affected by the inner deadline.
    ExpectFailure([&] { outer.ThrowIfCancellationRequested(); }, ResourceLimitFailure::Cancelled, kCancelled);
  }
}

TEST(ResourceLimitOperationTest, DisposeRestoresThePreviousScopeOnce) {
  auto outer = ResourceLimitOperation::Enter(kLong);
  auto inner = ResourceLimitOperation::Enter(kLong);
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), inner.Token());
  inner.Dispose();
  EXPECT_TRUE(inner.IsDisposed());
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), outer.Token());
  // A second dispose must not pop the outer scope as well.
  inner.Dispose();
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), outer.Token());
  // Both scopes are disposed by hand here, so their destructors at the end of the test must find
  // nothing left to undo.
  outer.Dispose();
  EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());
}

TEST(ResourceLimitOperationTest, OutOfOrderDisposeNeverRevivesADisposedScope) {
  {
    auto outer = ResourceLimitOperation::Enter(PolicyWith(10));
    auto inner = ResourceLimitOperation::Enter(kLong);
    // The outer scope is left while the inner one is still current, so this must not touch the
    // current slot.
    outer.Dispose();
    EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), inner.Token()) << "inner stays current";
    inner.Dispose();
    // The inner scope was entered on top of the outer one. Its disposal has to notice that the
    // outer scope is gone and leave the slot empty, instead of putting it back.
    EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());
    // The disposed outer scope's deadline must not fail later work.
    std::this_thread::sleep_for(20ms);
    EXPECT_NO_THROW(ResourceLimitOperation::Checkpoint());
  }
  {
    auto a = ResourceLimitOperation::Enter(kLong);
    auto b = ResourceLimitOperation::Enter(PolicyWith(10));
    auto c = ResourceLimitOperation::Enter(kLong);
    // When c is disposed next, the scope it was entered on is this disposed b. Restoring must go
    // one step further, to a.
    b.Dispose();
    c.Dispose();
    EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), a.Token()) << "skips the disposed middle scope";
  }
  EXPECT_FALSE(ResourceLimitOperation::CaptureFlow().HasOperation());
}

TEST(ResourceLimitOperationTest, MovedScopeDisposesOnce) {
  auto outer = ResourceLimitOperation::Enter(kLong);
  {
    auto inner = ResourceLimitOperation::Enter(kLong);
    // Locals are destroyed in reverse order, so holder goes first and restores the outer scope.
    // The moved-from inner is destroyed after it and must do nothing, or the outer scope would be
    // popped too.
    std::optional<ResourceLimitOperation> holder(std::move(inner));
    EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), holder->Token());
  }
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), outer.Token());
}

TEST(ResourceLimitOperationTest, WorkersSeeTheScopeOnlyWhenTheFlowIsCarried) {
  auto scope = ResourceLimitOperation::Enter(PolicyWith(30));
  // Starts as true so that the expectation fails if the worker does not write its answer.
  bool plainWorkerSawScope = true;
  std::thread([&] { plainWorkerSawScope = ResourceLimitOperation::CaptureFlow().HasOperation(); }).join();
  EXPECT_FALSE(plainWorkerSawScope);

  // Sized before the threads start, so the elements do not move. Each worker writes its own
  // element, which is why no lock is needed.
  std::vector<std::optional<ResourceLimitException>> failures(4);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // Binding runs on this thread, where the scope is current, and the result is carried to the
    // worker. The index is captured by value because the loop goes on changing it.
    workers.emplace_back(ResourceLimitOperation::BindToCurrentFlow([&failures, i] {
      std::this_thread::sleep_for(50ms);
      failures[i] = FailureOf(ResourceLimitOperation::Checkpoint);
    }));
  }
  // Joining must come before the results are read, and the scope stays alive until then.
  for (std::thread& worker : workers) worker.join();
  for (const auto& failure : failures) {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Failure(), ResourceLimitFailure::OperationTimeout);
  }
}

TEST(ResourceLimitOperationTest, AWorkersOwnScopeStaysInTheWorker) {
  auto scope = ResourceLimitOperation::Enter(kLong);
  const ResourceLimitOperation::CapturedFlow flow = ResourceLimitOperation::CaptureFlow();
  CancellationToken seenInWorker;
  bool restoredInWorker = false;
  std::thread([&] {
    {
      // Declared before the worker's scope, so it is destroyed after it: the worker first leaves
      // its own scope, then the installed flow is taken away.
      ResourceLimitOperation::FlowInstallation installation(flow);
      auto workerScope = ResourceLimitOperation::Enter(kLong);
      seenInWorker = ResourceLimitOperation::CurrentCancellationToken();
      (void)workerScope;
    }
    restoredInWorker = !ResourceLimitOperation::CaptureFlow().HasOperation();
  }).join();
  EXPECT_FALSE(seenInWorker == scope.Token());
  // The variable starts as a default token, which would also differ from the scope's. Being
  // cancellable shows that the worker stored a real one.
  EXPECT_TRUE(seenInWorker.CanBeCanceled());
  EXPECT_TRUE(restoredInWorker);
  EXPECT_EQ(ResourceLimitOperation::CurrentCancellationToken(), scope.Token());
}

TEST(ResourceLimitDatabaseOperationTest, EntryChecksTheAmbientScopeFirst) {
  auto operation = ResourceLimitOperation::Enter(PolicyWith(kShortMs));
  std::this_thread::sleep_for(kPastShort);
  CancellationTokenSource caller;
  caller.Cancel();
  // Two reasons hold at once, the expired ambient deadline and the cancelled caller. The expected
  // kind and text show that the ambient one is reported.
  ExpectFailure([&] { (void)ResourceLimitDatabaseOperation::Enter(kLong, caller.Token()); },
                ResourceLimitFailure::OperationTimeout, kTimedOut);
}

TEST(ResourceLimitDatabaseOperationTest, Reasons) {
  const char* const dbCancelled = "The database operation was cancelled by the caller.";
  {
    CancellationTokenSource caller;
    caller.Cancel();
    ExpectFailure([&] { (void)ResourceLimitDatabaseOperation::Enter(kLong, caller.Token()); },
                  ResourceLimitFailure::Cancelled, dbCancelled);
  }
  {
    CancellationTokenSource caller;
    auto database = ResourceLimitDatabaseOperation::Enter(kLong, caller.Token());
    EXPECT_NO_THROW(database.ThrowIfCancellationRequested());
    caller.Cancel();
    EXPECT_TRUE(database.Token().IsCancellationRequested());
    ExpectFailure([&] { database.ThrowIfCancellationRequested(); }, ResourceLimitFailure::Cancelled, dbCancelled);
  }
  {
    auto operation = ResourceLimitOperation::Enter(kLong);
    // The database limit of 1 ms runs out while the ambient 30 seconds do not. The failure must be
    // charged to the database call and leave the enclosing scope usable.
    auto database = ResourceLimitDatabaseOperation::Enter(PolicyWith(30000, 1));
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(database.Token().IsCancellationRequested());
    ExpectFailure([&] { database.ThrowIfCancellationRequested(); }, ResourceLimitFailure::DatabaseTimeout,
                  "The database operation exceeded its configured deadline.");
    EXPECT_NO_THROW(ResourceLimitOperation::Checkpoint()) << "the ambient scope is still fine";
  }
  {
    // The enclosing operation ends while the call is active (here its check
    // no longer runs because the scope was left already).
    auto operation = ResourceLimitOperation::Enter(PolicyWith(10));
    auto database = ResourceLimitDatabaseOperation::Enter(kLong);
    // The call's own limit is 120 seconds and the operation's is 10 ms, so the token takes the
    // nearer deadline.
    EXPECT_EQ(database.Token().Deadline(), operation.Token().Deadline());
    // Once the scope is left, there is no ambient check to report the timeout. The database token
    // still carries the operation's deadline, hence the separate message below.
    operation.Dispose();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(database.Token().IsCancellationRequested());
    ExpectFailure([&] { database.ThrowIfCancellationRequested(); }, ResourceLimitFailure::OperationTimeout,
                  "The enclosing operation ended while the database call was active.");
  }
  {
    // Inside the ambient scope its own reason comes first.
    auto operation = ResourceLimitOperation::Enter(PolicyWith(10));
    auto database = ResourceLimitDatabaseOperation::Enter(kLong);
    std::this_thread::sleep_for(20ms);
    ExpectFailure([&] { database.ThrowIfCancellationRequested(); }, ResourceLimitFailure::OperationTimeout,
                  kTimedOut);
  }
}

TEST(CancellationTokenTest, LinkedTokensAndDeadlines) {
  CancellationTokenSource a;
  CancellationTokenSource b(50ms);
  // The middle token belongs to no source. Linking must accept it and still take the deadline from
  // b, the one token here that has a deadline.
  CancellationTokenSource linked = CancellationTokenSource::CreateLinked({a.Token(), CancellationToken(), b.Token()});
  EXPECT_FALSE(linked.IsCancellationRequested());
  EXPECT_EQ(linked.Token().Deadline(), b.Token().Deadline());
  a.Cancel();
  // Cancelling a second time must be harmless.
  a.Cancel();
  EXPECT_TRUE(linked.IsCancellationRequested());
  EXPECT_FALSE(linked.IsOwnCancellationRequested());
  // Cancellation runs from a to the linked source, not across to b. This also needs b's own 50 ms
  // not to have passed yet.
  EXPECT_FALSE(b.IsCancellationRequested());
  EXPECT_FALSE(CancellationToken::None().Deadline().has_value());
}

}  // namespace
}  // namespace velkor
