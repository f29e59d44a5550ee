/*
 * Checks two rules applied to expression parts: sorting a written literal into a kind with a
 * normal text, and reducing a lambda's parameter list to distinct names. The second also reports
 * what it dropped, from which a warning can be built for each name.
 */
#include <gtest/gtest.h>

#include "syntax/ExpressionRules.h"

namespace velkor {
namespace {

TEST(ExpressionRules, ClassifyLiteral) {
  // Keywords match in any case, even with blanks around them, and come back in upper case. An
  // integer is digits after at most one minus and keeps its leading zeros, so "007" stays "007".
  const struct {
    const char* written;
    const char* text;
    LiteralKind kind;
  } cases[] = {
      {"true", "TRUE", LiteralKind::Boolean},   {"TRUE", "TRUE", LiteralKind::Boolean},
      {" True ", "TRUE", LiteralKind::Boolean}, {"fAlse", "FALSE", LiteralKind::Boolean},
      {"null", "NULL", LiteralKind::Null},      {"-12", "-12", LiteralKind::Integer},
      {"007", "007", LiteralKind::Integer},     {"-", "-", LiteralKind::Raw},
      {"--1", "--1", LiteralKind::Raw},         {"1.5", "1.5", LiteralKind::Raw},
      {"'abc'", "'abc'", LiteralKind::String},  {"''", "''", LiteralKind::String},
      {"'", "'", LiteralKind::Raw},             {"1e3", "1e3", LiteralKind::Raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const ClassifiedLiteral literal = ExpressionRules::ClassifyLiteral(c.written);
    EXPECT_EQ(literal.Text, c.text);
    EXPECT_EQ(literal.Kind, c.kind);
  }
}

TEST(ExpressionRules, LambdaParametersDropBlanksAndCaseDuplicates) {
  // The first spelling wins: "X" and the last "x" repeat "x" and are reported, while blank names
  // vanish unreported.
  const LambdaParameterNames names = ExpressionRules::NormalizeLambdaParameters({"x", " ", "X", "y", "", "x"});
  EXPECT_EQ(names.Parameters.Items(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(names.DroppedDuplicates, (std::vector<std::string>{"X", "x"}));

  const VelkorDiagnostic warning = ExpressionRules::DroppedLambdaParameterWarning("X", SourceSpan::None);
  EXPECT_EQ(warning.Severity(), DiagnosticSeverity::Warning);
  EXPECT_EQ(warning.Code(), "VELKOR_DUPLICATE_LAMBDA_PARAMETER");
  EXPECT_NE(warning.Message().find("'X'"), std::string::npos);

  EXPECT_TRUE(ExpressionRules::NormalizeLambdaParameters({}).DroppedDuplicates.empty());
}

}  // namespace
}  // namespace velkor
