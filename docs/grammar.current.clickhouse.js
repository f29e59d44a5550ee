// The ClickHouse dialect grammar of Velkor. The rules live in the base file
// beside it; this file only fixes the language name, the lexical frame and the
// ambiguities the GLR parser settles at run time.
const base = require('./tree-sitter/current_grammar.js');

module.exports = grammar({
  name: 'velkor_current_clickhouse_docs',

  // Every keyword is first read as an identifier, then looked up; keywords
  // are contextual and none is reserved.
  word: $ => $.identifier,

  // Exactly U+0009..U+000D and U+0020: no-break space, line separator and the
  // byte-order mark are lexical errors, not white space.
  extras: $ => [/[\t\n\x0B\f\r ]/, $.line_comment],

  conflicts: base.conflicts,

  rules: base.rules,
});
