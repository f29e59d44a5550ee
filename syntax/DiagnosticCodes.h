#pragma once
// Every diagnostic code the toolchain reports, named once. Codes are part of
// the output (command-line lines, JSON, the language server), so their text
// never changes; code compares and reports them through these names.
namespace velkor::codes {

inline constexpr const char kParseError[] = "VELKOR_PARSE_ERROR";
inline constexpr const char kTypeCheck[] = "VELKOR_TYPE_CHECK";
inline constexpr const char kUnknownRoutine[] = "VELKOR_UNKNOWN_ROUTINE";
inline constexpr const char kRoutineArgumentType[] = "VELKOR_ROUTINE_ARGUMENT_TYPE";
inline constexpr const char kDuplicateLambdaParameter[] = "VELKOR_DUPLICATE_LAMBDA_PARAMETER";
inline constexpr const char kClickHouseUnknownSource[] = "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE";
inline constexpr const char kClickHouseUnknownColumn[] = "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN";
inline constexpr const char kClickHouseUnsupportedFeature[] = "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE";
inline constexpr const char kClickHouseVersionGate[] = "VELKOR_CLICKHOUSE_VERSION_GATE";
// A resource limit reported as a diagnostic (the macro expander's size cap)
// carries the limit's own failure code.
inline constexpr const char kLimitDocumentBytes[] = "VELKOR_LIMIT_DOCUMENT_BYTES";
// The two lower-case codes: SQL that could not be parsed for inspection or
// reverse translation, and the formatter's refusal of comments.
inline constexpr const char kSqlParseError[] = "sql_parse_error";
inline constexpr const char kUnsupportedComments[] = "unsupported_comments";
// The formatter's other refusals: a text that defines macros, a layout that
// would not read back as the same program, and nesting past its depth limit.
inline constexpr const char kFormatMacroDefinitions[] = "VELKOR_FORMAT_MACRO_DEFINITIONS";
inline constexpr const char kFormatChangedProgram[] = "VELKOR_FORMAT_CHANGED_PROGRAM";
inline constexpr const char kFormatNestingDepth[] = "VELKOR_FORMAT_NESTING_DEPTH";

}  // namespace velkor::codes
