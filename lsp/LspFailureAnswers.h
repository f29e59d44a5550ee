#pragma once
// The two kinds of failure a feature answers itself instead of failing the
// message: work on the workspace's files, and work on its ClickHouse server.
// Each runs the work and turns such a failure into the feature's own answer
// from the failure's message; any other failure propagates.
#include <filesystem>
#include <string>

#include "lsp/ClickHouseHttpClient.h"
#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"

namespace velkor::lsp {

// Input and output, access, JSON and invalid operations (path containment
// and resource limits among them).
template <class Work, class OnFailure>
auto AnswerWorkspaceFailures(Work&& work, OnFailure&& onFailure) -> decltype(work()) {
  try {
    return work();
  } catch (const IoException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const JsonReadException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const InvalidOperationException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const std::filesystem::filesystem_error& failure) {
    return onFailure(std::string(failure.what()));
  }
}

// A server that cannot be reached or refuses, input and output, invalid
// operations and what the server does not support; a resource limit is not
// answered: it fails the message as a limit.
template <class Work, class OnFailure>
auto AnswerDatabaseFailures(Work&& work, OnFailure&& onFailure) -> decltype(work()) {
  try {
    return work();
  } catch (const ResourceLimitException&) {
    throw;
  } catch (const HttpRequestException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const IoException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const InvalidOperationException& failure) {
    return onFailure(std::string(failure.what()));
  } catch (const NotSupportedException& failure) {
    return onFailure(std::string(failure.what()));
  }
}

}  // namespace velkor::lsp
