/*
 * Runs a command body and turns an exception that leaves it into a message and an exit code. The
 * handlers are tried from top to bottom, so the specific types must stay above std::exception,
 * which would otherwise take them and turn their exit code into 3. A code the body returns is
 * passed on unchanged.
 */
#include "cli/CliHost.h"

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/CliExceptions.h"
#include "support/PathContainmentException.h"
#include "support/ResourceLimitException.h"

namespace velkor {

namespace {

int Report(std::ostream& stream, const std::string& message, int exitCode) {
  // Output the command has already written goes out first, so the message follows it when both
  // streams lead to the same terminal.
  std::cout.flush();
  stream << message << '\n';
  stream.flush();
  return exitCode;
}

}  // namespace

int CliHost::RunGuarded(const std::function<int()>& body) {
  try {
    const int exitCode = body();
    std::cout.flush();
    return exitCode;
  } catch (const CliUsageException& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const CliHelpException& e) {
    return Report(std::cout, e.what(), 0);
  } catch (const PathContainmentException& e) {
    // The code is put before the text, so path and limit failures can be told apart although they
    // share an exit code.
    return Report(std::cerr, e.Code() + ": " + e.what(), 2);
  } catch (const ResourceLimitException& e) {
    return Report(std::cerr, e.Code() + ": " + e.what(), 2);
  } catch (const IoException& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const std::filesystem::filesystem_error& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const std::ios_base::failure& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const nlohmann::json::exception& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const JsonReadException& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const InvalidOperationException& e) {
    return Report(std::cerr, e.what(), 2);
  } catch (const std::exception& e) {
    return Report(std::cerr, e.what(), 3);
  } catch (...) {
    // Catches thrown values that are not derived from std::exception and so carry no text.
    return Report(std::cerr, "An unexpected failure ended the command.", 3);
  }
}

}  // namespace velkor
