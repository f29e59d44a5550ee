/*
 * Finds declarations by matching each module's text line by line, before any parse, and works out
 * which modules mention which declarations. A declaration becomes a symbol whose hashes come from
 * its normalised block of lines; runtime symbols also hash the module's output shape, compile-time
 * ones their body as an expansion. Analyze sorts the snapshots by path, scans them in parallel,
 * merges the symbols into one known list, then looks up each module's identifiers in an index of
 * that list to make edges. The index holds positions in the list, so the two belong together. A
 * memo lets unchanged modules skip the scan, and the lookup too while the known symbols stay the
 * same.
 */
#include "project/VelkorProjectDependencyGraph.h"

// Must stand before the include of pcre2.h, which picks its function names by it. With 8-bit units
// the match offsets are byte offsets and fit std::string_view directly.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "project/ProjectThreadPool.h"
#include "project/StableHash.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// One capture of a match: its text, and whether the group took part.
struct RegexGroup {
  // A view into the searched text, not a copy, so the subject string must outlive the match that
  // refers to it.
  std::string_view Text;
  // Tells a group that matched empty text from one that took no part, which Text alone cannot:
  // both are empty.
  bool matched = false;
  std::string str() const { return std::string(Text); }
};

struct RegexMatch {
  std::vector<RegexGroup> Groups;
  // Groups holds entries only up to the highest group that took part, so an optional group at the
  // end of a pattern may have none. For a table function without a declared column list, m[3] is
  // past the end and gives the unmatched group.
  const RegexGroup& operator[](std::size_t i) const {
    static const RegexGroup none;
    return i < Groups.size() ? Groups[i] : none;
  }
};

// A compiled pattern (PCRE2, with JIT where the machine has it), shared
// read-only by every thread; each thread matches with its own match data
// and JIT stack. Matching never recurses on the thread's stack, so a long
// line or declaration cannot exhaust it. A match that still runs past its
// limits fails the scan with an error rather than counting as no match: a
// declaration the scan missed would leave its consumers out of an
// incremental build.
class Regex {
 public:
  // Compiles without a UTF option, so classes and offsets work on bytes. The pattern must be
  // zero-terminated.
  Regex(const char* pattern, bool caseless) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, caseless ? PCRE2_CASELESS : 0,
                          &error, &offset, nullptr);
    if (code_ == nullptr) throw InvalidOperationException("A pattern of the project dependency scan does not compile.");
    // A failed JIT compile is no error: Search then goes straight to the interpreter.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  }
  // The object owns code_, and a copy would free the same compiled pattern twice.
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex() { pcre2_code_free(code_); }

  // The first match in `text` at or after `from`, as a regex search finds it.
  bool Search(std::string_view text, RegexMatch* match = nullptr, std::size_t from = 0) const {
    Scratch& scratch = ThreadScratch();
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Starting from the stack-limit code makes the interpreter branch below serve both cases: a
    // pattern without JIT code, and a JIT match that ran out of stack.
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    if (jit_) rc = pcre2_match(code_, subject, text.size(), from, 0, scratch.Data, scratch.Context);
    // Past the JIT stack, the interpreter (which keeps its backtracking on
    // the heap) tries again.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(code_, subject, text.size(), from, PCRE2_NO_JIT, scratch.Data, scratch.Context);
    // On no match, `match` keeps what an earlier search left in it, so callers read it only after
    // a true result.
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Negative codes other than no-match, such as an exceeded match limit, end here.
    if (rc < 0)
      throw InvalidOperationException("The project dependency scan could not match a declaration pattern against " +
                                      std::to_string(text.size()) + " bytes of text (PCRE2 error " +
                                      std::to_string(rc) + ").");
    if (match != nullptr) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.Data);
      // The return code is one more than the highest group that matched. It would be 0 if the
      // match data had too few pairs, which kPairs prevents.
      const std::size_t pairs = static_cast<std::size_t>(rc);
      // Groups in the middle that took no part keep this unmatched default, since their offsets
      // are PCRE2_UNSET.
      match->Groups.assign(pairs, RegexGroup{});
      for (std::size_t i = 0; i < pairs; ++i)
        if (ovector[2 * i] != PCRE2_UNSET)
          match->Groups[i] = {text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]), true};
    }
    return true;
  }

 private:
  // More pairs than any pattern here has groups (with the whole match).
  static constexpr std::uint32_t kPairs = 8;

  // What one thread needs for matching, shared by all patterns on that thread. Each search
  // overwrites the offsets of the one before, which is why Search turns them into views before it
  // returns.
  struct Scratch {
    Scratch()
        : Data(pcre2_match_data_create(kPairs, nullptr)),
          Context(pcre2_match_context_create(nullptr)),
          Stack(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr)) {
      if (Data == nullptr || Context == nullptr) throw std::bad_alloc();
      // A missing JIT stack is tolerated, unlike missing match data or context: JIT code then runs
      // on its small default stack, and the interpreter takes over past that.
      if (Stack != nullptr) pcre2_jit_stack_assign(Context, nullptr, Stack);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
      if (Stack != nullptr) pcre2_jit_stack_free(Stack);
      pcre2_match_context_free(Context);
      pcre2_match_data_free(Data);
    }
    pcre2_match_data* Data;
    pcre2_match_context* Context;
    pcre2_jit_stack* Stack;
  };

  static Scratch& ThreadScratch() {
    // Made on a thread's first search and released when the thread ends, so no lock is needed
    // around a match.
    thread_local Scratch scratch;
    return scratch;
  }

  pcre2_code* code_ = nullptr;
  bool jit_ = false;
};

constexpr bool kIcase = true;
constexpr bool kCase = false;

// Compiled once per process; only ever matched against afterwards.
struct Patterns {
  Regex Using{R"(^\s*using\s+([A-Za-z_][A-Za-z0-9_]*)\b)", kCase};
  // Group 1 takes part only for a materialized view; group 2 is the name. The '=' must follow on
  // the same line, because heads are matched against single lines.
  Regex View{R"(^\s*(materialized\s+)?view\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)", kIcase};
  // Only the head of a SQL view: its select list and FROM may sit on later
  // lines, or there may be no FROM at all, and the view is a symbol still.
  Regex SqlViewHead{
      R"(^\s*CREATE\s+(?:OR\s+REPLACE\s+)?(MATERIALIZED\s+)?VIEW\s+(?:IF\s+NOT\s+EXISTS\s+)?((?:"(?:[^"]|"")+"|`(?:[^`]|``)+`|[A-Za-z_][A-Za-z0-9_$]*)(?:\s*\.\s*(?:"(?:[^"]|"")+"|`(?:[^`]|``)+`|[A-Za-z_][A-Za-z0-9_$]*))?))",
      kIcase};
  // Not anchored, as it is searched in a whole block. The lazy group stops at the first FROM after
  // the select list, and [\s\S] lets the list run over several lines.
  Regex SqlProjection{R"(\s+AS\s+SELECT\s+([\s\S]*?)\s+FROM\s+)", kIcase};
  Regex Function{R"(^\s*function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*=)", kIcase};
  // Group 3 is the declared column list after =>, and it is optional; without it the returned
  // columns are taken from the last select call.
  Regex TableFunction{
      R"(^\s*table\s+function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*(?:=>\s*\[([^\]]*)\])?\s*=)", kIcase};
  Regex Procedure{R"(^\s*procedure\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))", kIcase};
  // The bracket has to follow the name directly, so "table function f(" is not taken for a table
  // called "function".
  Regex Table{R"(^\s*(?:strict\s+)?table\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:\[|\{))", kIcase};
  Regex Index{
      R"(^\s*(unique\s+)?index\s+([A-Za-z_][A-Za-z0-9_]*)\s+on\s+([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*))",
      kIcase};
  Regex Val{R"(^\s*val\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)", kIcase};
  Regex Type{R"(^\s*type\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)", kIcase};
  Regex Macro{R"(^\s*macro\s+([A-Za-z_][A-Za-z0-9_]*)\s*\()", kIcase};
  // Only the head of the block; its members are found with Method and Column on the lines inside.
  Regex Extension{R"(^\s*extension\b)", kIcase};
  Regex Method{R"(^\s*method\s+([A-Za-z_][A-Za-z0-9_]*)\b)", kIcase};
  // The lookahead keeps a line starting "column recipe" from being read as a column named
  // "recipe".
  Regex Column{R"(^\s*column\s+(?!recipe\b)([A-Za-z_][A-Za-z0-9_]*)\b)", kIcase};
  Regex SelectCall{R"(\.select\s*\(([^)]*)\))", kIcase};
};

const Patterns& P() {
  // Initialised on first use, once even when several threads arrive together. A pattern that does
  // not compile makes that first call throw.
  static const Patterns patterns;
  return patterns;
}

bool Matches(const Regex& pattern, const std::string& text) { return pattern.Search(text); }
bool Search(const std::string& text, RegexMatch& match, const Regex& pattern) { return pattern.Search(text, &match); }

// The first word of a trimmed line, lower-cased: every declaration pattern
// starts with one of a few keywords, so most lines need no pattern at all.
std::string FirstWord(const std::string& t) {
  // Stops at the first byte that is no letter, so "view=" gives "view" and a line starting with
  // '.' or '_' gives an empty word, which is no keyword.
  std::string word;
  for (const char c : t) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word;
}

// The set must hold the first word of every pattern that can open a declaration, modifiers such as
// "strict" and "unique" included; a new declaration keyword left out here would never be matched.
// "method" and "column" are absent because they are sought only inside an extension block.
bool MayDeclare(const std::string& t) {
  static const std::set<std::string> keywords = {"using", "create", "materialized", "view", "table", "function",
                                                 "procedure", "strict", "unique", "index", "val", "type",
                                                 "macro", "extension"};
  return keywords.contains(FirstWord(t));
}

// The keyword alone is not enough: a line such as "table of contents" passes MayDeclare but
// matches no pattern, and so does not end the block being collected.
bool IsDeclarationBoundary(const std::string& t) {
  if (!MayDeclare(t)) return false;
  const Patterns& p = P();
  for (const Regex* pattern : {&p.Using, &p.SqlViewHead, &p.View, &p.TableFunction, &p.Function, &p.Procedure,
                               &p.Table, &p.Index, &p.Val, &p.Type, &p.Macro, &p.Extension})
    if (Matches(*pattern, t)) return true;
  return false;
}

// Needs the raw line as well, since the indentation that marks a continuation is gone from the
// trimmed one. An unindented line continues the block when it starts with '.', '}' or ']', as a
// chained call or a closing bracket does.
bool IsContinuationLine(const std::string& raw, const std::string& t) {
  if (!raw.empty() && std::isspace(static_cast<unsigned char>(raw[0]))) return true;
  if (t.empty()) return false;
  return t[0] == '.' || t[0] == '}' || t[0] == ']';
}

std::string Trim(std::string_view text) { return std::string(text::Trim(text)); }

struct Block {
  std::string Raw;
  // The same lines without "//" comments: what a contract is made of, so
  // that a comment never changes a contract.
  std::string Code;
};

// Takes the line at `start` and those after it up to the next declaration or an empty line, both
// of which count only while no bracket is open. For the lines "view A = T", ".select(x)", "view B
// = U", the block of A is the first two: the second starts with '.', the third is a boundary.
Block CollectDeclarationBlock(const std::vector<std::string>& lines, std::size_t start) {
  Block block;
  int depth = 0;
  for (std::size_t i = start; i < lines.size(); ++i) {
    const std::string stripped = VelkorProjectDependencyGraph::StripInlineComment(lines[i]);
    const std::string t = Trim(stripped);
    // Tested before the line is added, so the next declaration's head stays out of this block. The
    // start line is exempt, being a boundary itself.
    if (i > start && depth <= 0 && !t.empty() && !IsContinuationLine(lines[i], t) && IsDeclarationBoundary(t)) break;
    block.Raw += lines[i] + "\n";
    block.Code += stripped + "\n";
    for (const char c : lines[i]) {
      if (c == '[' || c == '{' || c == '(') ++depth;
      if (c == ']' || c == '}' || c == ')') --depth;
    }
    // The empty line has already been added by now, which does no harm because the hashes are made
    // from normalised text. Inside open brackets empty lines do not end the block.
    if (i > start && depth <= 0 && t.empty()) break;
  }
  return block;
}

// Splits at commas outside brackets and single-quoted strings: "a, f(b, c), 'x,y'" gives "a", "
// f(b, c)" and " 'x,y'". Pieces are not trimmed, and empty text gives one empty piece.
std::vector<std::string> SplitTopLevel(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote after a backslash does not open or close a string. A doubled quote flips the state
    // twice and so leaves it as it was.
    if (c == '\'' && (i == 0 || text[i - 1] != '\\')) inString = !inString;
    if (!inString) {
      if (c == '(' || c == '[' || c == '{') ++depth;
      // Without the depth check a stray closing bracket would make the depth negative, and no
      // later comma would split until it was balanced.
      if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
      if (c == ',' && depth == 0) {
        pieces.push_back(std::move(current));
        current.clear();
        continue;
      }
    }
    current += c;
  }
  pieces.push_back(std::move(current));
  return pieces;
}

// The last select call of a chain decides the columns that come out: ".select(a, b).select(a)"
// gives "a". A block without one gives "*".
std::string ProjectionSignature(const std::string& block) {
  std::string last = "*";
  RegexMatch m;
  // Every match in turn; the pattern never matches empty text.
  for (std::size_t from = 0; from <= block.size() && P().SelectCall.Search(block, &m, from);) {
    last = VelkorProjectDependencyGraph::NormalizeList(m[1].str());
    // The group's text points into `block`, so the pointer difference is its offset; the next
    // search starts just after the match.
    from = static_cast<std::size_t>(m[0].Text.data() - block.data()) + m[0].Text.size();
  }
  return last;
}

// Takes the text from the first '[' to the last ']', so brackets nested in a column stay in it:
// "table T [id UInt64, name String]" gives "id UInt64,name String". A table without such a pair,
// for example one declared with braces, is represented by its whole block.
std::string TableColumns(const std::string& block) {
  const auto open = block.find('[');
  const auto close = block.rfind(']');
  if (open != std::string::npos && close != std::string::npos && open < close)
    return VelkorProjectDependencyGraph::NormalizeList(std::string_view(block).substr(open + 1, close - open - 1));
  return VelkorProjectDependencyGraph::NormalizeWhitespace(block);
}

std::string ModuleShape(const VelkorProjectSourceSnapshot& snapshot) {
  std::string shape;
  for (const auto& [name, text] : snapshot.ExportShapes) shape += name + "=" + text + "\n";
  return shape;
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed. Unlike
// std::isspace it does not depend on the locale, so the hashes do not either.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// NormalizeWhitespace without its trimming: runs of the "C" locale's white
// space become one space; none at the end, nor at the start unless `out`
// already holds text.
void AppendCollapsed(std::string& out, std::string_view text) {
  // Taken before anything is appended: it decides whether leading white space of `text` becomes a
  // separator or is dropped. " a  b " gives "a b" in an empty string, and "x a b" after "x".
  const bool empty = out.empty();
  const char* at = text.data();
  const char* const end = at + text.size();
  bool wrote = false;
  while (at != end) {
    if (IsAsciiSpace(*at)) {
      while (at != end && IsAsciiSpace(*at)) ++at;
      // A space is written only when a word follows, which is what keeps one off the end.
      if (at != end && (wrote || !empty)) out += ' ';
      continue;
    }
    const char* const word = at;
    while (at != end && !IsAsciiSpace(*at)) ++at;
    out.append(word, static_cast<std::size_t>(at - word));
    wrote = true;
  }
}

// The digest of the module's normalised output shape, made once per
// module: the shape lists the columns of every export, and each of the
// module's contracts holds it. Hashing the shape's whole text into every
// contract made a module of many views cost the square of their number.
class ShapeDigest {
 public:
  explicit ShapeDigest(const VelkorProjectSourceSnapshot& snapshot) : snapshot_(snapshot) {}
  const std::string& Digest() const {
    // Made on first request, so a module without runtime symbols never pays for it. There is no
    // lock: the object lives within one extraction call on one thread.
    if (!digest_) {
      const std::string shape = ModuleShape(snapshot_);
      std::string normalised;
      // Only the end is trimmed here, since AppendCollapsed drops leading white space when the
      // output is empty.
      AppendCollapsed(normalised, text::TrimEnd(shape));
      digest_ = StableHash(normalised);
    }
    return *digest_;
  }

 private:
  // A reference, so the snapshot must outlive this object.
  const VelkorProjectSourceSnapshot& snapshot_;
  mutable std::optional<std::string> digest_;
};

// Builds a symbol with a contract hash and a body hash but an empty expansion hash. The contract
// hash takes the block's Code and the body hash its Raw text, so the body hash also sees comments.
VelkorProjectSymbolSummary RuntimeSymbol(const VelkorProjectSourceSnapshot& snapshot, const ShapeDigest& shape,
                                         std::string name, std::string kind, const std::string& contract,
                                         const Block& block) {
  using G = VelkorProjectDependencyGraph;
  // Beyond the declared signature, the contract holds the declaration's own
  // code and the module's inferred output shape: a consumer's SQL depends on
  // both, and a change that reaches a relation's shape through another
  // module shows only there. Its hash is that of
  // NormalizeWhitespace(contract + "\nbody:" + code) + " shape:" + the
  // shape's digest.
  std::string full;
  // Collapsing turns the line breaks between the contract's parts into spaces. A view V selecting
  // a is hashed as "name:V projection:a body:view V = ... shape:" and the 64 digits of the shape's
  // digest.
  AppendCollapsed(full, contract + "\nbody:" + G::NormalizeWhitespace(block.Code));
  full += " shape:";
  full += shape.Digest();
  return {snapshot.ModuleName,
          snapshot.RelativeSourcePath,
          std::move(name),
          std::move(kind),
          VelkorProjectSymbolInvalidationClass::RuntimeContract,
          StableHash(full),
          StableHash(G::NormalizeWhitespace(block.Raw)),
          ""};
}

// The counterpart of RuntimeSymbol for declarations that are expanded in their consumers: the
// contract hash is empty, and the expansion hash covers the whole raw body, because any part of it
// may end up in a consumer.
VelkorProjectSymbolSummary CompileTimeSymbol(const VelkorProjectSourceSnapshot& snapshot, std::string name,
                                             std::string kind, const Block& block) {
  using G = VelkorProjectDependencyGraph;
  const std::string body = G::NormalizeWhitespace(block.Raw);
  // Made in its own statement because `kind` and `name` are moved from in the return below. Both
  // go into the hash, so members of one extension block with different names or kinds get
  // different hashes from the same body.
  std::string expansion = StableHash(kind + "\n" + name + "\n" + body);
  return {snapshot.ModuleName, snapshot.RelativeSourcePath, std::move(name), std::move(kind),
          VelkorProjectSymbolInvalidationClass::CompileTimeExpansion, "", StableHash(body), std::move(expansion)};
}

// Tries the runtime patterns in turn; the first match adds one symbol and returns true. False
// tells the caller to try the compile-time patterns.
bool TryCreateRuntimeSymbol(const VelkorProjectSourceSnapshot& snapshot, const ShapeDigest& shape,
                            const std::vector<std::string>& lines, std::size_t i, const std::string& trimmed,
                            std::vector<VelkorProjectSymbolSummary>& out) {
  using G = VelkorProjectDependencyGraph;
  const Patterns& p = P();
  RegexMatch m;
  // Called only once a head has matched, so lines that declare nothing cost no block.
  const auto block = [&] { return CollectDeclarationBlock(lines, i); };
  if (Search(trimmed, m, p.SqlViewHead)) {
    const Block b = block();
    RegexMatch projection;
    // Searched in the whole block, as the select list may sit on later lines than the head.
    // Without an AS SELECT ... FROM the entire block serves as the signature.
    const std::string signature = Search(b.Raw, projection, p.SqlProjection)
                                      ? G::NormalizeList(projection[1].str())
                                      : G::NormalizeWhitespace(b.Raw);
    // Group 2 may be qualified and quoted; the symbol carries the bare last part, so db."My View"
    // is known as My View.
    const std::string name = G::UnqualifiedSqlName(m[2].str());
    out.push_back(RuntimeSymbol(snapshot, shape, name, m[1].matched ? "materialized-view" : "view",
                                "name:" + name + "\nprojection:" + signature, b));
    return true;
  }
  if (Search(trimmed, m, p.View)) {
    const Block b = block();
    out.push_back(RuntimeSymbol(snapshot, shape, m[2].str(), m[1].matched ? "materialized-view" : "view",
                                "name:" + m[2].str() + "\nprojection:" + ProjectionSignature(b.Code), b));
    return true;
  }
  if (Search(trimmed, m, p.TableFunction)) {
    const Block b = block();
    // `matched` matters here: a declared but empty list "=> []" gives an empty result, while a
    // missing list falls back to the last select call.
    const std::string returns = m[3].matched ? G::NormalizeList(m[3].str()) : ProjectionSignature(b.Code);
    out.push_back(RuntimeSymbol(snapshot, shape, m[1].str(), "table-function",
                                "name:" + m[1].str() + "\nparams:" + G::NormalizeList(m[2].str()) + "\nreturns:" + returns,
                                b));
    return true;
  }
  // These contracts name only the parameters; what the body yields reaches the hash through the
  // block and shape that RuntimeSymbol adds.
  for (const auto& [pattern, kind] : {std::pair{&p.Function, "function"}, std::pair{&p.Procedure, "procedure"}}) {
    if (Search(trimmed, m, *pattern)) {
      out.push_back(RuntimeSymbol(snapshot, shape, m[1].str(), kind,
                                  "name:" + m[1].str() + "\nparams:" + G::NormalizeList(m[2].str()), block()));
      return true;
    }
  }
  if (Search(trimmed, m, p.Table)) {
    const Block b = block();
    out.push_back(RuntimeSymbol(snapshot, shape, m[1].str(), "table", "name:" + m[1].str() + "\ncolumns:" + TableColumns(b.Code), b));
    return true;
  }
  // The table's name and the full definition are both in the contract, so moving an index to
  // another table changes its hash.
  if (Search(trimmed, m, p.Index)) {
    const Block b = block();
    out.push_back(RuntimeSymbol(snapshot, shape, m[2].str(), m[1].matched ? "unique-index" : "index",
                                "name:" + m[2].str() + "\ntable:" + m[3].str() + "\ndefinition:" +
                                    G::NormalizeWhitespace(b.Raw),
                                b));
    return true;
  }
  return false;
}

// A val, type or macro line adds one symbol and an extension line one for each member found in its
// block; any other line adds none.
void TryCreateCompileTimeSymbol(const VelkorProjectSourceSnapshot& snapshot, const std::vector<std::string>& lines,
                                std::size_t i, const std::string& trimmed,
                                std::vector<VelkorProjectSymbolSummary>& out) {
  const Patterns& p = P();
  RegexMatch m;
  for (const auto& [pattern, kind] :
       {std::pair{&p.Val, "val"}, std::pair{&p.Type, "type"}, std::pair{&p.Macro, "macro"}}) {
    if (Search(trimmed, m, *pattern)) {
      out.push_back(CompileTimeSymbol(snapshot, m[1].str(), kind, CollectDeclarationBlock(lines, i)));
      return;
    }
  }
  if (!Matches(p.Extension, trimmed)) return;
  const Block b = CollectDeclarationBlock(lines, i);
  const std::vector<std::string> blockLines = VelkorProjectDependencyGraph::SplitLines(b.Raw);
  // All methods come before all columns, whatever their order in the source. Each member is hashed
  // with the entire extension block, so editing one member changes the hashes of its siblings too.
  for (const auto& [pattern, kind] :
       {std::pair{&p.Method, "extension-method"}, std::pair{&p.Column, "extension-column"}})
    for (const std::string& line : blockLines)
      if (Search(line, m, *pattern)) out.push_back(CompileTimeSymbol(snapshot, m[1].str(), kind, b));
}

// Bytes from 0x80 up count as identifier bytes, so a UTF-8 letter is not cut in the middle and a
// name holding one stays a single token.
bool IsIdentifierByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

}  // namespace

// Accepts "\n", "\r\n" and a lone "\r" as line ends, and a final line end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> VelkorProjectDependencyGraph::SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value; clear() makes it usable for the next line.
      current.clear();
    } else {
      current += text[i];
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// Cuts at the first "//" outside a single-quoted string, so "x '//' // c" becomes "x '//' ". The
// string state starts afresh with each call and therefore covers one line only.
std::string VelkorProjectDependencyGraph::StripInlineComment(std::string_view line) {
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\'' && (i == 0 || line[i - 1] != '\\')) inString = !inString;
    if (!inString && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') return std::string(line.substr(0, i));
  }
  return std::string(line);
}

// Overwrites strings and comments with spaces instead of deleting them, so the length stays the
// same and the words on either side cannot join. Unlike StripInlineComment it carries the string
// state across lines.
std::string VelkorProjectDependencyGraph::RemoveStringsAndLineCommentsForPreParseScan(std::string_view text) {
  std::string scan(text);
  bool inString = false;
  bool inComment = false;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    // Read from `text`, as are the neighbours tested below: `scan` may already be blanked at the
    // previous byte, which would hide a backslash before a quote.
    const char c = text[i];
    // Tested before the quote check, so an apostrophe in a comment does not open a string. The
    // line feed that ends the comment is kept.
    if (inComment) {
      if (c == '\n') inComment = false;
      else scan[i] = ' ';
      continue;
    }
    if (c == '\'' && (i == 0 || text[i - 1] != '\\')) {
      inString = !inString;
      scan[i] = ' ';
      continue;
    }
    if (inString) {
      scan[i] = ' ';
      continue;
    }
    // Blanks the first slash only; the second falls to the comment branch on the next round.
    if (c == '/' && i + 1 < scan.size() && text[i + 1] == '/') {
      inComment = true;
      scan[i] = ' ';
    }
  }
  return scan;
}

std::string VelkorProjectDependencyGraph::NormalizeWhitespace(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  std::string out;
  out.reserve(trimmed.size());
  AppendCollapsed(out, trimmed);
  return out;
}

// Makes lists that differ only in layout equal: " a , f(b,  c) ,," becomes "a,f(b, c)". Empty
// pieces are dropped, so a trailing comma changes nothing, while the order of the items still
// counts.
std::string VelkorProjectDependencyGraph::NormalizeList(std::string_view text) {
  std::string out;
  for (const std::string& piece : SplitTopLevel(text)) {
    const std::string normal = NormalizeWhitespace(piece);
    if (normal.empty()) continue;
    if (!out.empty()) out += ',';
    out += normal;
  }
  return out;
}

std::string VelkorProjectDependencyGraph::UnqualifiedSqlName(std::string_view name) {
  std::string last;
  std::size_t start = 0;
  // The <= allows a last round at the very end, as after a trailing dot: its part is empty, so
  // "db." keeps "db".
  while (start <= name.size()) {
    const std::size_t dot = name.find('.', start);
    const std::string part = Trim(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!part.empty()) last = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Reached when no part had any text, as for a lone ".": the trimmed input is returned in place
  // of an empty name.
  if (last.empty()) last = Trim(name);
  for (const char quote : {'"', '`'}) {
    if (last.size() >= 2 && last.front() == quote && last.back() == quote) {
      std::string inner;
      for (std::size_t i = 1; i + 1 < last.size(); ++i) {
        inner += last[i];
        // A doubled quote inside a quoted name stands for one. In "a""b" the quote at index 2 is
        // kept and index 3 skipped, giving a"b; the size check keeps the closing quote from being
        // taken as half of a pair.
        if (last[i] == quote && i + 2 < last.size() && last[i + 1] == quote) ++i;
      }
      return inner;
    }
  }
  return last;
}

std::vector<VelkorProjectSymbolSummary> VelkorProjectDependencyGraph::ExtractPreParseSymbolSummaries(
    const VelkorProjectSourceSnapshot& snapshot) {
  std::vector<VelkorProjectSymbolSummary> symbols;
  const std::vector<std::string> lines = SplitLines(snapshot.SourceText);
  const ShapeDigest shape(snapshot);
  // The index moves on by one line, not past a collected block, so a declaration on a line inside
  // another's block still gets a symbol of its own.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = Trim(StripInlineComment(lines[i]));
    // The cheap tests come first. Imports declare no symbol; AnalyzeModule hashes them separately.
    if (trimmed.empty() || !MayDeclare(trimmed) || Matches(P().Using, trimmed)) continue;
    if (!TryCreateRuntimeSymbol(snapshot, shape, lines, i, trimmed, symbols))
      TryCreateCompileTimeSymbol(snapshot, lines, i, trimmed, symbols);
  }
  return symbols;
}

// Known symbols by lower-cased name and by lower-cased physical name (module
// parts and name joined by '_', as generated SQL and hand-written SQL name a
// relation): a module's identifiers are looked up here instead of every
// symbol being tried against every module.
struct KnownIndex {
  // The values are positions in the vector given to the constructor, so an index may be used only
  // with that same vector. Symbols that share a name are all listed under it.
  std::unordered_map<std::string, std::vector<std::size_t>> ByName;

  explicit KnownIndex(const std::vector<VelkorProjectSymbolSummary>& known) {
    for (std::size_t i = 0; i < known.size(); ++i) {
      const std::string name = text::ToLowerInvariant(known[i].Name);
      std::string physical;
      for (const char c : known[i].ModuleName)
        physical += c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      (physical += '_') += name;
      // Symbol Orders of module Sales.Core is filed under "orders" and, by the line after, under
      // "sales_core_orders".
      ByName[name].push_back(i);
      if (physical != name) ByName[physical].push_back(i);
    }
  }
};

namespace {

// Makes an edge to each known symbol of another file whose name occurs as an identifier outside
// strings and comments. It goes by name alone, without resolving scope, so it may report more
// edges than the code really needs.
std::vector<VelkorProjectDependencyEdge> Dependencies(const VelkorProjectSourceSnapshot& snapshot,
                                                      const std::vector<VelkorProjectSymbolSummary>& known,
                                                      const KnownIndex& index) {
  const std::string scan = VelkorProjectDependencyGraph::RemoveStringsAndLineCommentsForPreParseScan(snapshot.SourceText);
  std::vector<std::size_t> matched;
  std::unordered_set<std::string> identifiers;
  // Cuts the text into runs of identifier bytes. "sales.Orders" gives two tokens, the second found
  // by plain name, while "sales_orders" is one token, found by physical name.
  for (std::size_t i = 0; i < scan.size();) {
    if (!IsIdentifierByte(static_cast<unsigned char>(scan[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < scan.size() && IsIdentifierByte(static_cast<unsigned char>(scan[end]))) ++end;
    // A run that starts with a digit is a number or the like, and the declaration patterns admit
    // no such name.
    if (!std::isdigit(static_cast<unsigned char>(scan[i]))) {
      std::string identifier = text::ToLowerInvariant(scan.substr(i, end - i));
      // Each distinct identifier is looked up once, however often the module repeats it.
      if (identifiers.insert(identifier).second)
        if (const auto found = index.ByName.find(identifier); found != index.ByName.end())
          matched.insert(matched.end(), found->second.begin(), found->second.end());
    }
    i = end;
  }
  // Edges follow the order of the known symbols.
  std::sort(matched.begin(), matched.end());
  // A symbol is in the list twice when the text uses both its plain and its physical name.
  // Removing neighbours works only because the list was just sorted.
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  std::vector<VelkorProjectDependencyEdge> edges;
  std::set<std::string> seen;
  for (const std::size_t k : matched) {
    const VelkorProjectSymbolSummary& symbol = known[k];
    // Uses within the declaring file make no edge.
    if (symbol.RelativeSourcePath == snapshot.RelativeSourcePath) continue;
    const std::string key = text::ToLowerInvariant(symbol.RelativeSourcePath + '\x1f' + symbol.Name + '\x1f' +
                                                   snapshot.RelativeSourcePath);
    // Same-named symbols of one file, compared without case, give a single edge; the first in
    // known order decides its kind. The '\x1f' between the parts keeps different path and name
    // pairs from running together into one key.
    if (!seen.insert(key).second) continue;
    edges.push_back({snapshot.ModuleName, snapshot.RelativeSourcePath, symbol.ModuleName, symbol.RelativeSourcePath,
                     symbol.Name,
                     symbol.InvalidationClass == VelkorProjectSymbolInvalidationClass::CompileTimeExpansion
                         ? VelkorProjectDependencyKind::CompileTimeExpansion
                         : VelkorProjectDependencyKind::RuntimeContract});
  }
  return edges;
}

}  // namespace

std::vector<VelkorProjectDependencyEdge> VelkorProjectDependencyGraph::ExtractConservativePreParseDependencies(
    const VelkorProjectSourceSnapshot& snapshot, const std::vector<VelkorProjectSymbolSummary>& known) {
  return Dependencies(snapshot, known, KnownIndex(known));
}

// Builds an index for this one call; Analyze makes one index and shares it among all modules.
VelkorProjectModuleDependencyInfo VelkorProjectDependencyGraph::AnalyzeModule(
    const VelkorProjectSourceSnapshot& snapshot, const std::vector<VelkorProjectSymbolSummary>& known) {
  return AnalyzeModule(snapshot, known, KnownIndex(known), ExtractPreParseSymbolSummaries(snapshot));
}

// Takes the module's symbols ready-made, so a caller that has already scanned the text need not do
// so again. `index` must have been built from `known`.
VelkorProjectModuleDependencyInfo VelkorProjectDependencyGraph::AnalyzeModule(
    const VelkorProjectSourceSnapshot& snapshot, const std::vector<VelkorProjectSymbolSummary>& known,
    const KnownIndex& index, std::vector<VelkorProjectSymbolSummary> symbols) {
  VelkorProjectModuleDependencyInfo info;
  info.ModuleName = snapshot.ModuleName;
  info.RelativeSourcePath = snapshot.RelativeSourcePath;
  info.Symbols = std::move(symbols);
  info.Dependencies = Dependencies(snapshot, known, index);
  std::string names;
  for (const std::string& line : SplitLines(snapshot.SourceText)) {
    RegexMatch m;
    // The raw line will do, as the pattern allows leading white space and is anchored at the
    // start.
    if (Search(line, m, P().Using)) {
      if (!names.empty()) names += '\n';
      names += text::ToLowerInvariant(Trim(m[1].str()));
    }
  }
  // The names are joined in source order, so reordering imports changes the hash, while their
  // letter case does not. A module without imports gets the hash of the empty text.
  info.ImportsHash = StableHash(names);
  return info;
}

namespace {

// Runs work(i) for every index on up to `degree` of the build's threads.
// The scan reads only its own snapshot and the shared, finished inputs, and
// every result has its own slot, so the analysis is the same whatever the
// degree.
template <class Work>
void ForEachIndex(std::size_t count, std::int32_t degree, const Work& work) {
  ProjectThreadPool::ParallelFor(count, degree, work);
}

}  // namespace

VelkorProjectDependencyAnalysis VelkorProjectDependencyGraph::Analyze(std::vector<VelkorProjectSourceSnapshot> snapshots,
                                                                      std::int32_t degree) {
  return Analyze(std::move(snapshots), degree, nullptr);
}

namespace {

// Compares the snapshot fields that the scan reads, in full. If the scan comes to read another
// field, it must be compared here too, or the memo would hand back results made from its old
// value.
bool SameSnapshot(const VelkorProjectSourceSnapshot& a, const VelkorProjectSourceSnapshot& b) {
  return a.ModuleName == b.ModuleName && a.RelativeSourcePath == b.RelativeSourcePath &&
         a.SourceText == b.SourceText && a.ExportShapes == b.ExportShapes;
}

}  // namespace

// Works in two parallel passes with a merge between them: the first finds every module's symbols,
// the second resolves edges, which needs the complete known list. With a memo, results of
// unchanged modules are reused and the memo is replaced at the end.
VelkorProjectDependencyAnalysis VelkorProjectDependencyGraph::Analyze(std::vector<VelkorProjectSourceSnapshot> snapshots,
                                                                      std::int32_t degree,
                                                                      VelkorProjectDependencyScanMemo* memo) {
  // Sorting by path makes the result independent of the input order, and the offsets computed
  // below rely on it.
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const auto& a, const auto& b) { return a.RelativeSourcePath < b.RelativeSourcePath; });
  std::vector<std::vector<VelkorProjectSymbolSummary>> own(snapshots.size());
  // The memo's scan of each module whose snapshot is unchanged.
  std::vector<const VelkorProjectDependencyScanMemo::Module*> remembered(snapshots.size(), nullptr);
  // The pointers collected here lead into memo->Modules, so the map must not change until the last
  // use of `remembered`.
  if (memo != nullptr) {
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      const auto found = memo->Modules.find(snapshots[i].RelativeSourcePath);
      if (found != memo->Modules.end() && SameSnapshot(found->second.Snapshot, snapshots[i]))
        remembered[i] = &found->second;
    }
  }
  ForEachIndex(snapshots.size(), degree, [&](std::size_t i) {
    own[i] = remembered[i] ? remembered[i]->Symbols : ExtractPreParseSymbolSummaries(snapshots[i]);
  });
  // Ordered by path, then by name ignoring case; the snapshots are already
  // in path order, so only each module's own symbols need sorting, on lower-
  // cased names made once.
  std::vector<std::size_t> offsets(snapshots.size() + 1, 0);
  // Running totals give each module its own range in `known`: modules with 2, 0 and 3 symbols get
  // the offsets 0, 2, 2 and 5, the last being the total size.
  for (std::size_t i = 0; i < snapshots.size(); ++i) offsets[i + 1] = offsets[i] + own[i].size();
  std::vector<VelkorProjectSymbolSummary> known(offsets.back());
  ForEachIndex(snapshots.size(), degree, [&](std::size_t i) {
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(own[i].size());
    // Pairs each lower-cased name with its position in the scan; the stable sort keeps source
    // order among names that differ only in case.
    for (std::size_t k = 0; k < own[i].size(); ++k) order.emplace_back(text::ToLowerInvariant(own[i][k].Name), k);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The ranges do not overlap and the vector already has its full size, so the threads write
    // without a lock.
    for (std::size_t k = 0; k < order.size(); ++k) known[offsets[i] + k] = own[i][order[k].second];
  });
  // Edges are resolved against the known symbols' modules, paths, names
  // and classes only.
  std::string knownKey;
  if (memo != nullptr) {
    // The hashes are left out on purpose: editing the body of a declaration alone then leaves the
    // key equal, and unchanged modules keep their edges. The separators end each part and each
    // symbol, so shifted boundaries give a different key.
    for (const VelkorProjectSymbolSummary& symbol : known) {
      for (const std::string* part : {&symbol.ModuleName, &symbol.RelativeSourcePath, &symbol.Name})
        (knownKey += *part) += '\x1f';
      (knownKey += std::to_string(static_cast<int>(symbol.InvalidationClass))) += '\x1e';
    }
  }
  const bool sameKnown = memo != nullptr && memo->KnownKey == knownKey;
  std::optional<KnownIndex> index;
  // Skipped when no module needs resolving. The condition is the exact counterpart of the reuse
  // test in the second pass, so *index is dereferenced only when it was built.
  if (!sameKnown || std::find(remembered.begin(), remembered.end(), nullptr) != remembered.end()) index.emplace(known);
  std::vector<VelkorProjectModuleDependencyInfo> infos(snapshots.size());
  std::vector<std::vector<VelkorProjectSymbolSummary>> ownKept(memo != nullptr ? snapshots.size() : 0);
  // The second pass takes the symbols of the first: the scan is the same.
  ForEachIndex(snapshots.size(), degree, [&](std::size_t i) {
    // Copied before the call below moves the symbols away; the memo needs them for the next run.
    if (memo != nullptr) ownKept[i] = own[i];
    // Both conditions are needed: an unchanged module can still gain or lose edges when another
    // module adds, renames or drops a symbol.
    if (sameKnown && remembered[i]) {
      infos[i] = remembered[i]->Info;
      return;
    }
    infos[i] = AnalyzeModule(snapshots[i], known, *index, std::move(own[i]));
  });
  // The map is built afresh, so modules that are no longer among the snapshots drop out of the
  // memo.
  if (memo != nullptr) {
    std::map<std::string, VelkorProjectDependencyScanMemo::Module> modules;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      // A separate copy of the path, because the snapshot that holds it is moved from in the same
      // call.
      std::string path = snapshots[i].RelativeSourcePath;
      modules.insert_or_assign(std::move(path), VelkorProjectDependencyScanMemo::Module{std::move(snapshots[i]),
                                                                                         std::move(ownKept[i]), infos[i]});
    }
    // From here on the pointers in `remembered` are no longer valid; nothing below uses them.
    memo->Modules = std::move(modules);
    memo->KnownKey = std::move(knownKey);
  }
  // The flat lists are the modules' own, one after another: each module's
  // part is copied into its place side by side.
  VelkorProjectDependencyAnalysis analysis;
  // The same running totals as before, here for the flat lists: each module's copy has a range of
  // its own, so the parallel copies below do not meet.
  std::vector<std::size_t> symbolAt(infos.size() + 1, 0);
  std::vector<std::size_t> edgeAt(infos.size() + 1, 0);
  for (std::size_t i = 0; i < infos.size(); ++i) {
    symbolAt[i + 1] = symbolAt[i] + infos[i].Symbols.size();
    edgeAt[i + 1] = edgeAt[i] + infos[i].Dependencies.size();
  }
  analysis.Symbols.resize(symbolAt.back());
  analysis.Dependencies.resize(edgeAt.back());
  ForEachIndex(infos.size(), degree, [&](std::size_t i) {
    std::copy(infos[i].Symbols.begin(), infos[i].Symbols.end(),
              analysis.Symbols.begin() + static_cast<std::ptrdiff_t>(symbolAt[i]));
    std::copy(infos[i].Dependencies.begin(), infos[i].Dependencies.end(),
              analysis.Dependencies.begin() + static_cast<std::ptrdiff_t>(edgeAt[i]));
  });
  // Moved only now, after the flat lists have been copied from it.
  analysis.Modules = std::move(infos);
  return analysis;
}

}  // namespace velkor
