/*
 * Pins the exact text of the command line's JSON: escaping, compact and pretty layout, diagnostics
 * and summaries, and also the line-end normalisation that format --check compares with. Most
 * expectations are whole strings, so a reordered member or another spelling of an escape fails
 * even where the JSON would mean the same.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/CliIo.h"
#include "cli/CliJson.h"

namespace velkor {
namespace {

TEST(CliJsonTest, StringEscaping) {
  // The explicit lengths keep bytes that a plain C string would lose: "nul\0x" is 5 bytes, and
  // without the 5 the text would end after "nul". Characters beyond the basic plane need two
  // escapes, so U+1F600 becomes the surrogate pair D83D and DE00.
  const struct {
    std::string Text;
    std::string Json;
  } cases[] = {
      {"plain text", R"("plain text")"},
      {"<none>", R"("\u003Cnone\u003E")"},
      {"a&b'c+d`e", R"("a\u0026b\u0027c\u002Bd\u0060e")"},
      {"quote\" back\\slash /", R"("quote\u0022 back\\slash /")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F\u007F")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"é€", R"("\u00E9\u20AC")"},
      {"😀", R"("\uD83D\uDE00")"},
      // Ill-formed UTF-8 cannot leak into the output.
      {"bad\xff", R"("bad\uFFFD")"},
  };
  for (const auto& c : cases) {
    std::string out;
    CliJson::AppendEscapedString(out, c.Text);
    EXPECT_EQ(out, c.Json);
    // The escaped form reads back as the (well-formed) text.
    if (c.Text != "bad\xff") {
      // The ill-formed case is left out because its stray byte reads back as U+FFFD, not as
      // itself.
      EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.Text);
    }
  }
}

TEST(CliJsonTest, CompactAndPrettyForms) {
  // The upper-case argument shows that the envelope writes the command in lower case.
  nlohmann::ordered_json node = CliJson::Envelope("LOWER");
  node["clickhouseVersion"] = 24;
  node["empty"] = nlohmann::ordered_json::array();
  node["nested"] = nlohmann::ordered_json::array({nlohmann::ordered_json::object(), 1, nullptr, true});
  // nlohmann reads a list of pairs that start with a string as an object, so this is {"k":"v"} and
  // not a nested array.
  node["obj"] = {{"k", "v"}};
  EXPECT_EQ(CliJson::Serialize(node, JsonOutputFormat::CompactJson),
            R"({"version":1,"command":"lower","clickhouseVersion":24,"empty":[],"nested":[{},1,null,true],"obj":{"k":"v"}})");
  EXPECT_EQ(CliJson::Serialize(node, JsonOutputFormat::PrettyJson),
            "{\n"
            "  \"version\": 1,\n"
            "  \"command\": \"lower\",\n"
            "  \"clickhouseVersion\": 24,\n"
            "  \"empty\": [],\n"
            "  \"nested\": [\n"
            "    {},\n"
            "    1,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"obj\": {\n"
            "    \"k\": \"v\"\n"
            "  }\n"
            "}");
}

TEST(CliJsonTest, DiagnosticSnapshot) {
  const VelkorDiagnostic unplaced("VELKOR_TYPE_CHECK", DiagnosticSeverity::Warning, "No position.", SourceSpan::None);
  EXPECT_EQ(CliJson::DiagnosticSnapshot(unplaced).dump(),
            R"({"code":"VELKOR_TYPE_CHECK","phase":"lowering","severity":"warning","message":"No position.","range":null,"precision":"unknown"})");
  EXPECT_EQ(CliJson::DisplayString(unplaced), "No position.");

  const VelkorDiagnostic placed("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "Unexpected '}'.",
                                SourceSpan{{1, 1, 0}, {3, 5, 17}});
  EXPECT_EQ(CliJson::DiagnosticSnapshot(placed).dump(),
            R"({"code":"VELKOR_PARSE_ERROR","phase":"parse","severity":"error","message":"Unexpected '}'.",)"
            R"("range":{"startOffset":0,"endOffset":17,"start":{"line":0,"character":0},"end":{"line":2,"character":4}},"precision":"exact"})");
  EXPECT_EQ(CliJson::DisplayString(placed), "Unexpected '}'. at 1:1");

  // A column of 0 on a known line clamps to character 0; only the code
  // exactly "VELKOR_PARSE_ERROR" is the parse phase.
  const VelkorDiagnostic info("velkor_parse_error", DiagnosticSeverity::Info, "m", SourceSpan{{2, 0, 4}, {2, 0, 4}});
  const auto node = CliJson::DiagnosticSnapshot(info);
  EXPECT_EQ(node["phase"], "lowering");
  EXPECT_EQ(node["severity"], "info");
  EXPECT_EQ(node["range"]["start"]["character"], 0);
}

TEST(CliJsonTest, SummaryOmitsAMissingName) {
  const std::string name = "t";
  EXPECT_EQ(CliJson::Summary("select").dump(), R"({"kind":"select"})");
  EXPECT_EQ(CliJson::Summary("schema", &name, "schema").dump(), R"({"kind":"schema","schema":"t"})");
  EXPECT_EQ(CliJson::Summary("view", &name).dump(), R"({"kind":"view","name":"t"})");
}

TEST(CliIoTest, NormalizeForFormatComparison) {
  // A CRLF pair becomes one line feed and so does a lone CR: after the c, the sequence LF, CRLF,
  // CR gives three line feeds.
  EXPECT_EQ(CliIo::NormalizeForFormatComparison("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
  EXPECT_EQ(CliIo::NormalizeForFormatComparison(""), "");
}

}  // namespace
}  // namespace velkor
