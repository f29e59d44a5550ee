#pragma once
// The ClickHouse-only clauses a pipeline carries as fixed-name steps
// ("sample", "arrayJoin", "leftArrayJoin", "prewhere", "limitBy",
// "settings", "format"; names compared with case) and their SQL texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct ClickHouseNativeSelectClauses {
  std::optional<std::string> SampleSql;
  std::vector<std::string> ArrayJoins;
  std::optional<std::string> PrewhereSql;
  std::optional<std::string> LimitBySql;
  std::vector<std::string> Settings;
  std::optional<std::string> Format;

  bool IsPresent() const {
    return SampleSql || PrewhereSql || LimitBySql || Format || !ArrayJoins.empty() || !Settings.empty();
  }
  friend bool operator==(const ClickHouseNativeSelectClauses&, const ClickHouseNativeSelectClauses&) = default;
};

class ClickHouseNativeClauseRenderer {
 public:
  ClickHouseNativeClauseRenderer(ClickHouseExpressionRenderer& renderer, DiagnosticBag& diagnostics)
      : renderer_(renderer), diagnostics_(diagnostics) {}

  // Steps with a wrong argument count are reported and add nothing; of a
  // single-valued clause the last valid step wins.
  ClickHouseNativeSelectClauses RenderClickHouseNativeSelectClauses(const NodeList<QueryOperation>& operations,
                                                                    const QueryContext* context);
  // Whether the step's argument count lies in [minimum, maximum] (exactly
  // the minimum without a maximum); reports the step otherwise.
  bool RequireNativeArgumentCount(const ExtensionMethodOperation& step, std::int32_t minimum,
                                  std::optional<std::int32_t> maximum);

  std::string RenderClickHouseClauseExpression(const VelkorExpressionPtr& expression, const QueryContext* context);
  std::string RenderClickHouseArrayJoinArgument(const VelkorExpressionPtr& expression, const QueryContext* context);
  std::string RenderClickHouseSetting(const VelkorExpressionPtr& expression, const QueryContext* context);
  std::string RenderClickHouseSettingName(const VelkorExpressionPtr& expression, const QueryContext* context);
  std::string RenderClickHouseFormatName(const VelkorExpressionPtr& expression, const QueryContext* context);

 private:
  ClickHouseExpressionRenderer& renderer_;
  DiagnosticBag& diagnostics_;
};

}  // namespace velkor
