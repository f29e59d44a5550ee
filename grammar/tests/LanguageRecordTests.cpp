// The language record and the vocabulary the parser front end reads: node
// types, fields and tokens of the generated library must be exactly these.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "grammar/tests/GrammarRuntime.h"

namespace velkor::testing {
namespace {

// Node types that the grammar's rules produce. A set drops a repeated entry silently, which is why
// the symbol test also compares its size with 148. A new or renamed rule needs a change here and,
// if the number of rules changes, in that size check.
const std::set<std::string> kNamedRuleTypes = {
    "source_file", "header", "schema_header", "using_header", "import_header", "alias_block", "import_alias",
    "statement", "raw_sql_stmt", "native_routine_wrapper_stmt", "native_routine_wrapper_kind",
    "native_postgresql_routine_kind", "native_routine_kind", "view_def", "json_view_def", "executable_stmt",
    "value_def", "type_def", "extension_def", "extension_body", "extension_method", "extension_column",
    "empty_param_group", "extension_param_groups", "table_param_group", "table_param", "scalar_param_group",
    "table_def", "strict_table_def", "configured_table_body", "table_config_assignment", "config_value",
    "config_parens", "column_recipe_def", "index_def", "query_expr", "simple_query_expr", "standard_query_expr",
    "schema_qualified_query_expr", "with_block", "named_query", "query_source", "quoted_module_query_source",
    "schema_qualified_query_source_prefix", "single_row_relation", "relation_field", "multi_row_relation",
    "canonical_multi_row_relation", "relation_column_list", "relation_value_list", "query_step", "select_step",
    "where_step", "prewhere_step", "sample_step", "remove_column_step", "add_column_step", "row_shape_step",
    "group_step", "join_step", "union_step", "union_all_step", "intersect_step", "except_step", "array_join_step",
    "order_by_step", "limit_step", "limit_by_step", "settings_step", "settings_assignment", "format_step",
    "offset_step", "alias_step", "insert_step", "update_step", "delete_from_step", "sticky_method_invocation",
    "group_by_clause", "typed_group_by_clause", "group_aggregate_clause", "group_having_clause", "scalar_param",
    "query_expr_list", "scalar_expr_list", "scalar_argument_expr", "named_argument_expr", "lambda_expr",
    "lambda_parameter_list", "scalar_expr", "logical_or_expr", "logical_and_expr", "comparison_expr",
    "comparison_operator", "additive_expr", "multiplicative_expr", "unary_expr", "unary_minus_expr",
    "primary_expr", "parenthesized_expr", "array_literal", "tuple_literal", "case_expr", "case_when_expr",
    "json_table_descriptor", "json_table_field", "json_table_relative_path", "json_table_path_segment",
    "json_table_path_accessor_suffix", "json_table_as_text_accessor", "json_table_as_int_accessor",
    "json_table_as_bool_accessor", "relative_json_path", "window_expr", "window_partition_clause",
    "window_order_clause", "scalar_call", "json_accessor_suffix", "json_as_text_accessor", "json_as_int_accessor",
    "json_as_bool_accessor", "json_as_text_or_accessor", "literal", "column_expr_list", "column_expr",
    "named_column_expr_list", "named_column_expr", "aggregation_expr_list", "aggregation_expr", "sort_expr_list",
    "sort_expr", "directed_sort_expr", "qualified_directed_sort_target", "identifier_list",
    "constrained_table_type_expr", "table_constraint_block", "table_constraint", "table_type_expr",
    "table_type_operator", "table_type_term", "inline_table_type", "column_def", "type_name",
    "type_name_qualifier", "type_name_list", "type_arg", "dotted_name", "name_segment", "string"};

// Named node types listed apart from the rules, so that the size check on kNamedRuleTypes counts
// rules alone. The tests merge both sets before comparing, so a name moved from one set to the
// other still matches the library but changes that size.
const std::set<std::string> kNamedTokens = {
    "identifier", "number", "line_comment", "raw_sql_payload", "config_atom", "json_table_path_member",
    "native_routine_wrapper_token", "native_function_kind", "native_procedure_kind", "unique_index_marker",
    "distinct_step", "delete_step", "predicate_join_method", "cross_join_method", "array_join_method",
    "logical_or_operator", "logical_and_operator", "additive_operator", "multiplicative_operator",
    "unary_operator", "star_expr", "sort_direction", "table_type_union_operator", "table_type_difference_operator",
    "table_type_intersection_operator"};

// Field names that label children in the tree, such as the body that Shape looks for when it
// collapses expression levels. The library's field table and, where it is built, the node-types
// test are both compared with this set.
const std::set<std::string> kFields = {
    "accessor", "aggregate_clause", "aggregates", "aggregation", "alias", "aliases", "argument", "arguments",
    "assignment", "assignments", "binding", "bindings", "body", "by_clause", "column", "columns", "condition",
    "constraint", "constraints", "count", "directed", "direction", "element", "elements", "else_expression",
    "exported", "expression", "expressions", "fallback", "field", "filter", "function", "having_clause",
    "identifier", "inline_type", "kind", "left", "local", "member", "method", "module", "name", "named_type",
    "number", "offset", "operand", "operator", "order_clause", "ordering", "orderings", "parameter", "parameters",
    "part", "partition_clause", "path", "payload", "post_arguments", "predicate", "projection", "projections",
    "qualifier", "query", "query_arguments", "receiver", "return_type", "right", "row", "rows",
    "scalar_parameters", "schema", "segment", "source", "step", "string", "subquery", "table", "table_parameters",
    "target", "type", "typed_by_clause", "unique", "value", "values", "when_clause"};

// 62 keywords and 22 distinct punctuation texts ("<" is two tokens).
const std::multiset<std::string> kAnonymousTokens = {
    "schema", "using", "import", "rawSql64", "native", "postgresql", "routine", "view", "json", "val", "type",
    "extension", "method", "column", "table", "strict", "recipe", "for", "index", "on", "where", "with", "select",
    "prewhere", "sample", "removeColumn", "addColumn", "rowShape", "group", "union", "unionAll", "intersect",
    "except", "orderBy", "limit", "limitBy", "settings", "format", "offset", "as", "insert", "update", "into", "set",
    "deleteFrom", "by", "aggregate", "having", "like", "case", "else", "end", "when", "then", "over", "partitionBy",
    "TRUE", "FALSE", "NULL", "filter", "constraints", "withoutOverlaps", "{", "}", "(", ")", "[", "]", ",", ";",
    ":", ".", "=", "->", "=>", "<", "<", ">", "<=", "$", "?", ".asText", ".asInt", ".asBool", ".asTextOr"};

// Checks the identity of the grammar, then that its exported function hands out one fixed record
// and that the lexers behind it are not exported.
TEST(GrammarLanguage, RecordCarriesNameAbiAndMetadata) {
  const auto& ts = TreeSitterRuntime::Get();
  const TSLanguage* language = ts.Language();
  // The name and the metadata are part of the record from ABI 15 on; for an older record the
  // runtime returns null for both.
  EXPECT_EQ(ts.LanguageAbiVersion(language), 15u);
  EXPECT_STREQ(ts.LanguageName(language), "velkor_current_clickhouse_docs");
  const TSLanguageMetadata* metadata = ts.LanguageMetadata(language);
  // ASSERT rather than EXPECT, because the next lines read through this pointer.
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->major_version, 0);
  EXPECT_EQ(metadata->minor_version, 1);
  EXPECT_EQ(metadata->patch_version, 0);

  using LanguageFunction = const TSLanguage* (*)();
  // Looks the function up again through the same library handle, independently of the pointer that
  // the runtime table stored when it was loaded.
  auto function = reinterpret_cast<LanguageFunction>(
      dlsym(ts.GrammarLibrary(), "tree_sitter_velkor_current_clickhouse_docs"));
  ASSERT_NE(function, nullptr);
  // Compares addresses, not contents: the function must return the very record that Get stored,
  // and the next line asks the same of two calls in a row.
  EXPECT_EQ(function(), language);
  EXPECT_EQ(function(), function());
  // The lexers and tables are reached only through the record.
  EXPECT_EQ(dlsym(ts.GrammarLibrary(), "ts_lex"), nullptr);
  // A lookup by name finds exported symbols only, so null here means that the function is not
  // visible outside the library.
  EXPECT_EQ(dlsym(ts.GrammarLibrary(), "ts_lex_keywords"), nullptr);
}

// Compares both the number of fields and their names. The set alone would hide two ids that share
// a name, since they would collapse into one entry.
TEST(GrammarLanguage, FieldsAreExactlyTheVocabulary) {
  const auto& ts = TreeSitterRuntime::Get();
  std::set<std::string> fields;
  const uint32_t count = ts.LanguageFieldCount(ts.Language());
  // Field ids start at 1, as 0 stands for no field in tree-sitter. The count leaves that id out,
  // so the last valid id is count itself and the loop uses <=.
  for (TSFieldId id = 1; id <= count; ++id) fields.insert(ts.LanguageFieldNameForId(ts.Language(), id));
  EXPECT_EQ(count, 84u);
  EXPECT_EQ(fields, kFields);
}

// Sorts the symbols into named and anonymous ones and compares each group with its list. Both
// directions matter: an extra symbol in the library fails just like one that is gone.
TEST(GrammarLanguage, VisibleSymbolsAreExactlyTheVocabulary) {
  const auto& ts = TreeSitterRuntime::Get();
  std::set<std::string> named;
  // A multiset, because two different tokens can have the same text: "<" has to turn up twice, and
  // a plain set could not tell two from one.
  std::multiset<std::string> anonymous;
  // Symbol 0 is tree-sitter's end-of-input symbol, so the loop starts at 1. Unlike the field
  // count, the symbol count includes 0, which makes the bound exclusive.
  for (TSSymbol symbol = 1; symbol < ts.LanguageSymbolCount(ts.Language()); ++symbol) {
    const std::string name = ts.LanguageSymbolName(ts.Language(), symbol);
    switch (ts.LanguageSymbolType(ts.Language(), symbol)) {
      case TSSymbolTypeRegular:
        named.insert(name);
        break;
      case TSSymbolTypeAnonymous:
        anonymous.insert(name);
        break;
      // Symbols of another type, such as the hidden helpers of the generated parser, do not appear
      // as nodes in a tree and are left out.
      default:
        break;
    }
  }
  std::set<std::string> expected = kNamedRuleTypes;
  expected.insert(kNamedTokens.begin(), kNamedTokens.end());
  // Tests the list itself, not the library: a name entered twice would still match below, but the
  // size would fall short of the intended number.
  EXPECT_EQ(kNamedRuleTypes.size(), 148u);
  EXPECT_EQ(named, expected);
  EXPECT_EQ(anonymous, kAnonymousTokens);
}

#ifdef VELKOR_GRAMMAR_NODE_TYPES
// The generator's own description of the tree: every node type that carries
// fields uses only vocabulary names, and the two-rule types present once.
TEST(GrammarLanguage, GeneratedNodeTypesMatchTheVocabulary) {
  // The path is a macro set by the build; without it this test is not compiled at all.
  std::ifstream in(VELKOR_GRAMMAR_NODE_TYPES);
  // Stops here when the file cannot be opened, with the path in the message, instead of letting
  // the JSON parser fail on an empty stream.
  ASSERT_TRUE(in) << VELKOR_GRAMMAR_NODE_TYPES;
  const auto nodeTypes = nlohmann::json::parse(in);
  std::set<std::string> named;
  std::set<std::string> fields;
  std::map<std::string, int> occurrences;
  for (const auto& type : nodeTypes) {
    // Keywords and punctuation are listed with named set to false. They are skipped here, so
    // kAnonymousTokens is checked against the library only.
    if (!type.at("named").get<bool>()) continue;
    const auto name = type.at("type").get<std::string>();
    named.insert(name);
    // Counts entries per name, since the named set would merge a type that the file describes
    // twice.
    ++occurrences[name];
    // A type without fields may lack this key, and at() would throw on it.
    if (type.contains("fields")) {
      for (const auto& [field, _] : type.at("fields").items()) fields.insert(field);
    }
    // A supertype entry carries a list of subtypes. None is expected, so every named type in the
    // file is a concrete node type.
    EXPECT_FALSE(type.contains("subtypes")) << name << " is a supertype";
  }
  std::set<std::string> expected = kNamedRuleTypes;
  expected.insert(kNamedTokens.begin(), kNamedTokens.end());
  EXPECT_EQ(named, expected);
  EXPECT_EQ(fields, kFields);
  // The map's operator[] yields 0 for an absent name, so a type that is gone fails here as well as
  // one listed twice.
  EXPECT_EQ(occurrences["relation_field"], 1);
  EXPECT_EQ(occurrences["single_row_relation"], 1);
}
#endif

}  // namespace
}  // namespace velkor::testing
