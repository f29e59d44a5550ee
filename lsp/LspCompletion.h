#pragma once
// "textDocument/completion": the cursor becomes an offset in the document's
// current snapshot; a derived extension result is offered alone when the
// cursor sits in a method's result position; otherwise the cursor context
// picks one provider, whose items are de-duplicated, matched against the
// word being typed, ordered and answered as one complete list.
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct LspCompletionDocument;
struct LspCompletionWorkspace;
struct StrictCompletionContext;

class LspCompletion {
 public:
  LspCompletion() = delete;

  // Serves "textDocument/completion" over the documents' snapshots and the
  // workspace catalog of the server's root.
  static void Register(NativeLspServer& server, LspDocuments& documents);

  // The answer {"isIncomplete": false, "items": [...]} for a cursor offset.
  static nlohmann::ordered_json CompletionResult(const LspCompletionDocument& document,
                                                 const LspCompletionWorkspace& workspace, std::int64_t offset);
  // The provider's candidates for a context, before de-duplication,
  // matching and ordering (each still carrying its "detail").
  static std::vector<nlohmann::ordered_json> StrictCompletionItems(const LspCompletionDocument& document,
                                                                   const LspCompletionWorkspace& workspace,
                                                                   std::int64_t offset,
                                                                   const StrictCompletionContext& context);
};

}  // namespace velkor::lsp
