// The project's extension of the public tree-sitter SQL grammar.
//
// Size: the generated parser's tables index parse actions and states with 16
// bits, so the grammar must stay under 65,535 of each; it has about 16,300
// parse actions in about 10,300 states (about 560 symbols). The base alone has
// about 25,300 actions: the other dialects' statements, types and clauses
// that ClickHouse does not have are replaced here, which is what keeps the
// table small. Every new place where an expression may stand copies the
// expression's parse states, and a sequence of optional parts expands into
// one production per combination; check STATE_COUNT and the count in
// src/parser.c (the last index of ts_parse_actions) after a change.
//
// A keyword of ours is a token with lexical precedence, which beats a longer
// match: one that begins a base keyword (MOD, MODIFY) would shadow it, so
// such a base keyword is redefined here with the same precedence.
//
// assemble.sh puts this file after the base grammar, which it binds to
// `sqlBaseGrammar`; the result is one self-contained grammar.js. The analysis
// reads node types and fields by name, so additions here use the names it
// expects and leave the base's shapes alone wherever the base already parses.

/* global grammar, seq, choice, optional, repeat, repeat1, prec, token, field, alias, sqlBaseGrammar */

// A keyword in any letter case. The base's keywords come before its
// identifier rule and win ties with it by that order; ours come after it, so
// they get the same edge through an explicit lexical precedence.
function chKeyword(word) {
  let text = '';
  for (const ch of word) {
    text += '[' + ch.toLowerCase() + ch.toUpperCase() + ']';
  }
  return token(prec(1, new RegExp(text)));
}

function chCommaList(item, requireFirst) {
  const list = seq(item, repeat(seq(',', item)));
  return requireFirst ? list : optional(list);
}

function chParenList(item, requireFirst) {
  return seq('(', chCommaList(item, requireFirst), ')');
}

function chOptionalParenthesis(node) {
  return prec.right(choice(node, seq('(', node, ')')));
}

module.exports = grammar(sqlBaseGrammar, {
  name: 'sql',

  conflicts: ($, original) => original.concat([
    // WITH name AS (query) and WITH column AS alias read alike up to AS.
    [$.cte, $._qualified_field],
    // ON a = b GLOBAL ..., ARRAY JOIN a GLOBAL ...: GLOBAL IN, or the next
    // join's GLOBAL; the word after GLOBAL decides.
    [$.join, $.binary_expression],
    [$.term, $.binary_expression],
    [$.lateral_join, $.binary_expression],
    // a.b.c.d.e: the first three parts are read both ways until the fifth.
    [$.object_reference, $._object_reference_of_three],
  ]),

  // The conditional operator binds loosest of all.
  precedences: (_, original) => [original[0].concat(['conditional'])],

  rules: {
    keyword_refresh: _ => chKeyword('refresh'),
    keyword_call: _ => chKeyword('call'),
    keyword_overlaps: _ => chKeyword('overlaps'),
    keyword_json_table: _ => chKeyword('json_table'),
    keyword_path: _ => chKeyword('path'),
    keyword_populate: _ => chKeyword('populate'),
    keyword_cluster: _ => chKeyword('cluster'),
    keyword_settings: _ => chKeyword('settings'),
    keyword_ttl: _ => chKeyword('ttl'),
    keyword_codec: _ => chKeyword('codec'),
    keyword_alias: _ => chKeyword('alias'),
    keyword_sample: _ => chKeyword('sample'),
    keyword_final: _ => chKeyword('final'),
    keyword_prewhere: _ => chKeyword('prewhere'),
    keyword_totals: _ => chKeyword('totals'),
    keyword_rollup: _ => chKeyword('rollup'),
    keyword_cube: _ => chKeyword('cube'),
    keyword_granularity: _ => chKeyword('granularity'),
    keyword_disk: _ => chKeyword('disk'),
    keyword_volume: _ => chKeyword('volume'),
    keyword_qualify: _ => chKeyword('qualify'),
    keyword_fill: _ => chKeyword('fill'),
    keyword_step: _ => chKeyword('step'),
    keyword_staleness: _ => chKeyword('staleness'),
    keyword_interpolate: _ => chKeyword('interpolate'),
    keyword_outfile: _ => chKeyword('outfile'),
    keyword_stdout: _ => chKeyword('stdout'),
    keyword_append: _ => chKeyword('append'),
    keyword_apply: _ => chKeyword('apply'),
    keyword_skip: _ => chKeyword('skip'),
    keyword_regexp: _ => chKeyword('regexp'),
    keyword_paste: _ => chKeyword('paste'),
    keyword_grouping: _ => chKeyword('grouping'),
    keyword_sets: _ => chKeyword('sets'),
    keyword_projection: _ => chKeyword('projection'),
    keyword_assume: _ => chKeyword('assume'),
    keyword_ephemeral: _ => chKeyword('ephemeral'),
    keyword_div: _ => chKeyword('div'),
    keyword_mod: _ => chKeyword('mod'),
    // A keyword of ours that begins another keyword would shadow it (its
    // lexical precedence beats the longer match), so that one is ours too.
    keyword_modify: _ => chKeyword('modify'),
    keyword_called: _ => chKeyword('called'),
    keyword_signed: _ => chKeyword('signed'),
    keyword_nan: _ => chKeyword('nan'),
    keyword_inf: _ => chKeyword('inf'),
    keyword_infinity: _ => chKeyword('infinity'),

    // The statements kept are those ClickHouse SQL uses, plus the ones the
    // analysis classifies that the base lacks. Other dialects' statements
    // (triggers, roles, sequences, types, COPY, VACUUM, SHOW, ...) are left
    // out: each statement form copies the parse states of the expressions
    // inside it, and the generated parse table has a hard size limit.
    _ddl_statement: $ => choice(
      $._create_statement,
      $._alter_statement,
      $._drop_statement,
      $._rename_statement,
      $._merge_statement,
      $.refresh_materialized_view,
      $.call_statement,
    ),

    _create_statement: $ => choice(
      $.create_table,
      $.create_view,
      $.create_materialized_view,
      $.create_function,
      $.create_database,
      $.create_procedure,
    ),

    _alter_statement: $ => $.alter_table,

    // ADD is required: with any word a type name, ALTER TABLE t MODIFY COLUMN
    // c T would otherwise read as adding a column called MODIFY.
    add_column: $ => seq(
      $.keyword_add,
      optional($.keyword_column),
      optional($._if_not_exists),
      $.column_definition,
      optional($.column_position),
    ),

    _drop_statement: $ => choice(
      $.drop_table,
      $.drop_view,
      $.drop_database,
      $.drop_function,
      $.drop_materialized_view,
    ),

    _dml_write: $ => seq(
      optional($._cte),
      choice(
        $._delete_statement,
        $._insert_statement,
        $._update_statement,
        $._truncate_statement,
      ),
    ),

    _dml_read: $ => seq(
      optional(chOptionalParenthesis($._cte)),
      chOptionalParenthesis(choice($._select_statement, $.set_operation)),
    ),

    // INSERT INTO [TABLE] t [(columns)] [SETTINGS ...] VALUES ... | SELECT ... |
    // FORMAT name, and INSERT INTO FUNCTION f(...): ClickHouse's one form of
    // INSERT, in place of the other dialects' (REPLACE, ON CONFLICT, ...).
    _insert_statement: $ => $.insert,
    insert: $ => seq(
      $.keyword_insert,
      $.keyword_into,
      optional($.keyword_table),
      choice(
        seq($.object_reference, optional(alias($._column_list, $.list))),
        seq($.keyword_function, $.invocation),
      ),
      optional($.settings),
      choice(
        seq($.keyword_values, chCommaList($.list, true)),
        $._dml_read,
        $.format,
      ),
    ),

    drop_materialized_view: $ => seq(
      $.keyword_drop,
      $.keyword_materialized,
      $.keyword_view,
      optional($._if_exists),
      $.object_reference,
      optional($._on_cluster),
      optional($._drop_behavior),
    ),

    refresh_materialized_view: $ => seq(
      $.keyword_refresh,
      $.keyword_materialized,
      $.keyword_view,
      optional($.keyword_concurrently),
      $.object_reference,
      optional(seq($.keyword_with, optional($.keyword_no), $.keyword_data)),
    ),

    create_procedure: $ => seq(
      $.keyword_create,
      optional($._or_replace),
      $.keyword_procedure,
      $.object_reference,
      $.function_arguments,
      repeat(choice($.function_language, $.function_security)),
      $.function_body,
      repeat(choice($.function_language, $.function_security)),
    ),

    call_statement: $ => seq(
      $.keyword_call,
      $.invocation,
    ),

    // RETURNING WITH (OLD AS o, NEW AS n) ...
    returning: $ => seq(
      $.keyword_returning,
      optional($.returning_with_aliases),
      $.select_expression,
    ),

    returning_with_aliases: $ => seq(
      $.keyword_with,
      '(',
      choice(
        seq($._returning_old_alias, optional(seq(',', $._returning_new_alias))),
        seq($._returning_new_alias, optional(seq(',', $._returning_old_alias))),
      ),
      ')',
    ),
    _returning_old_alias: $ => seq($.keyword_old, $.keyword_as, field('old_alias', $.identifier)),
    _returning_new_alias: $ => seq($.keyword_new, $.keyword_as, field('new_alias', $.identifier)),

    // PRIMARY KEY (id, valid_at WITHOUT OVERLAPS)
    ordered_column: $ => seq(
      field('name', $._column),
      optional($.direction),
      optional(seq($.keyword_without, $.keyword_overlaps)),
    ),

    select: $ => seq(
      $.keyword_select,
      optional(choice($.keyword_distinct, $.distinct_on)),
      $.select_expression,
    ),

    distinct_on: $ => seq(
      $.keyword_distinct,
      $.keyword_on,
      '(',
      chCommaList($._expression, true),
      ')',
    ),

    rows_from: $ => prec.right(seq(
      $.keyword_rows,
      $.keyword_from,
      chParenList($.invocation, true),
      optional(seq($.keyword_with, $.keyword_ordinality)),
    )),

    json_table: $ => seq(
      $.keyword_json_table,
      '(',
      field('context', $._expression),
      ',',
      field('path', alias($._literal_string, $.literal)),
      optional(seq($.keyword_as, $.identifier)),
      $.keyword_columns,
      chParenList($.json_table_column, true),
      ')',
    ),

    json_table_column: $ => seq(
      field('name', $.identifier),
      choice(
        seq($.keyword_for, $.keyword_ordinality),
        seq(
          field('type', $._type),
          optional(seq($.keyword_path, alias($._literal_string, $.literal))),
        ),
      ),
    ),

    // The join words as ClickHouse's joins read them, so that a LATERAL join
    // and another join share their start.
    lateral_join: $ => seq(
      optional($._join_type),
      $.keyword_join,
      $.keyword_lateral,
      choice($.invocation, $.subquery, $.rows_from, $.json_table),
      optional(choice(seq($.keyword_as, field('alias', $.identifier)), field('alias', $.identifier))),
      $.keyword_on,
      choice($._expression, $.keyword_true, $.keyword_false),
    ),

    lateral_cross_join: $ => seq(
      $.keyword_cross,
      $.keyword_join,
      $.keyword_lateral,
      choice($.invocation, $.subquery, $.rows_from, $.json_table),
      optional(choice(seq($.keyword_as, field('alias', $.identifier)), field('alias', $.identifier))),
    ),

    // ClickHouse join locality, strictness and kind: GLOBAL ANY LEFT JOIN,
    // LEFT SEMI JOIN, SEMI LEFT JOIN, FULL ALL OUTER JOIN, ASOF JOIN, and
    // USING with or without parentheses.
    join: $ => seq(
      optional($._join_locality),
      optional($._join_type),
      $.keyword_join,
      $.relation,
      optional($.index_hint),
      optional($.join),
      choice(
        seq($.keyword_on, field('predicate', $._expression)),
        seq($.keyword_using, alias($._column_list, $.list)),
        seq($.keyword_using, chCommaList($.identifier, true)),
      ),
    ),
    _join_locality: $ => choice($.keyword_global, $.keyword_local),
    _join_type: $ => choice(
      seq(optional($._join_strictness), $._join_kind, optional($._join_strictness), optional($.keyword_outer)),
      $._join_strictness,
    ),
    _join_kind: $ => choice($.keyword_inner, $.keyword_left, $.keyword_right, $.keyword_full),
    _join_strictness: $ => choice($.keyword_any, $.keyword_all, $.keyword_asof, $.keyword_semi, $.keyword_anti),

    // CROSS JOIN, GLOBAL CROSS JOIN and PASTE JOIN (rows paired by position):
    // joins without a condition.
    cross_join: ($, original) => choice(
      original,
      prec.right(seq($._join_locality, $.keyword_cross, $.keyword_join, $.relation)),
      prec.right(seq(optional($._join_locality), $.keyword_paste, $.keyword_join, $.relation)),
    ),
    keyword_global: _ => chKeyword('global'),
    keyword_asof: _ => chKeyword('asof'),
    keyword_semi: _ => chKeyword('semi'),
    keyword_anti: _ => chKeyword('anti'),

    // ClickHouse types: Nullable(String), Array(T), Map(K, V), DateTime64(3),
    // Enum8('a' = 1), Tuple(a UInt8, b String), AggregateFunction(uniq, T),
    // JSON(a.b UInt32, max_dynamic_paths = 10, SKIP c, SKIP REGEXP '^d').
    // Every type name is a plain identifier, so no keyword stands in a
    // type's place and a Tuple element may be called Array, date or key; the
    // other dialects' types (INT[], TIMESTAMP WITH TIME ZONE, ...) go.
    _type: $ => prec.right(choice(
      $.identifier,
      $.parametric_type,
      // The SQL-compatible names of more than one word.
      seq($.identifier, choice($.keyword_signed, $.keyword_unsigned, $.keyword_precision, $.keyword_varying)),
    )),

    parametric_type: $ => prec(2, seq(
      field('name', $.identifier),
      '(',
      chCommaList($._type_argument, false),
      ')',
    )),

    _type_argument: $ => choice(
      $._type,
      alias($._integer, $.literal),
      alias($._decimal_number, $.literal),
      alias($._literal_string, $.literal),
      seq(alias($._literal_string, $.literal), '=', alias($._integer, $.literal)),
      // A named element of a Tuple or Nested, or a typed path of a JSON.
      seq($.identifier, repeat(seq('.', $.identifier)), $._type),
      // A JSON's or Dynamic's parameter: max_dynamic_paths = 10.
      seq($.identifier, '=', alias($._integer, $.literal)),
      seq($.keyword_skip, choice(
        seq($.keyword_regexp, alias($._literal_string, $.literal)),
        seq($.identifier, repeat(seq('.', $.identifier))),
      )),
    ),

    // CAST(x AS T) and ClickHouse's CAST(x, 'T').
    cast: $ => seq(
      field('name', $.keyword_cast),
      '(',
      field('parameter', $._expression),
      choice(
        seq($.keyword_as, $._type),
        seq(',', alias($._literal_string, $.literal)),
      ),
      ')',
    ),

    // Backquoted names may hold any character; a doubled backquote is one.
    identifier: $ => choice(
      $._identifier,
      $._double_quote_string,
      $._tsql_parameter,
      $._backquoted_identifier,
    ),
    _backquoted_identifier: _ => token(/`([^`]|``)*`/),
    _double_quote_string: _ => token(/"([^"]|"")*"/),
    // Names may use letters beyond Latin-1.
    _identifier: _ => /[A-Za-z_\u00C0-\uFFFF][0-9A-Za-z_\u00C0-\uFFFF]*/,
    // ClickHouse strings escape with a backslash as well as by doubling.
    _single_quote_string: _ => seq(/([uU]&|[nN])?'([^'\\]|''|\\.)*'/, repeat(/'([^'\\]|''|\\.)*'/)),

    // An operand may be a set operation in parentheses:
    // SELECT 1 UNION ALL (SELECT 2 UNION ALL SELECT 3).
    set_operation: $ => seq(
      $._set_operand,
      repeat1(
        seq(
          field(
            'operation',
            choice(
              seq($.keyword_union, optional(choice($.keyword_all, $.keyword_distinct))),
              seq($.keyword_except, optional(choice($.keyword_all, $.keyword_distinct))),
              seq($.keyword_intersect, optional(choice($.keyword_all, $.keyword_distinct))),
            ),
          ),
          $._set_operand,
        ),
      ),
    ),
    _set_operand: $ => choice($._select_statement, seq('(', $.set_operation, ')')),

    // Array literals: [1, 2, 3] (ClickHouse has no ARRAY[...] or ARRAY(query)).
    array: $ => seq('[', chCommaList($._expression, false), ']'),

    // Map literals, {'k': 1, 'j': 2}, as the rows of INSERT ... VALUES write them.
    map: $ => seq('{', chCommaList(seq(field('key', $.literal), ':', field('value', $._expression)), false), '}'),

    // INTERVAL 1 DAY, INTERVAL n HOUR, INTERVAL (n + 1) DAY, INTERVAL '1' DAY
    // as well as INTERVAL '1 day'.
    interval: ($, original) => choice(
      prec.right(original),
      prec.right(seq(
        $.keyword_interval,
        choice(
          alias($._integer, $.literal),
          alias($._decimal_number, $.literal),
          alias($._literal_string, $.literal),
          alias($._interval_field, $.field),
          $.parenthesized_expression,
        ),
        field('unit', $.identifier),
      )),
    ),
    _interval_field: $ => field('name', $.identifier),

    // Parametric aggregate functions, quantile(0.9)(x) and topK(10)(x): the
    // call with the parameters is the callee of the call with the arguments.
    // array(1, 2) is a call too, though ARRAY is a keyword of other forms.
    invocation: ($, original) => choice(
      original,
      prec(1, seq(
        $.invocation,
        '(',
        chCommaList(seq(optional($.keyword_distinct), field('parameter', $.term)), false),
        ')',
      )),
      prec(1, seq(
        alias($._keyword_routine_name, $.object_reference),
        '(',
        chCommaList(field('parameter', $.term), false),
        ')',
      )),
    ),
    _keyword_routine_name: $ => field('name', alias($.keyword_array, $.identifier)),

    // A column may be called like a keyword that starts an expression
    // (interval, exists, columns, array): followed by what that keyword's
    // form needs it is the form, otherwise the column.
    _qualified_field: ($, original) => choice(
      original,
      field('name', alias($._keyword_column_name, $.identifier)),
    ),
    _keyword_column_name: $ => prec(-1, choice($.keyword_interval, $.keyword_exists, $.keyword_columns, $.keyword_array)),

    // ClickHouse table clauses: ENGINE, ORDER BY, PARTITION BY, PRIMARY KEY,
    // SAMPLE BY, TTL, SETTINGS, COMMENT, ON CLUSTER.
    create_table: $ => prec.left(
      seq(
        $.keyword_create,
        optional(choice($._temporary, $.keyword_unlogged, $.keyword_external)),
        $.keyword_table,
        optional($._if_not_exists),
        $.object_reference,
        optional($._on_cluster),
        choice(
          seq(
            $.column_definitions,
            repeat($._table_settings),
            optional(seq($.keyword_as, $._select_statement)),
          ),
          seq(
            repeat($._table_settings),
            seq($.keyword_as, $.create_query),
          ),
          seq($.keyword_as, $.object_reference, repeat($._table_settings)),
        ),
      ),
    ),

    _on_cluster: $ => seq($.keyword_on, $.keyword_cluster, $.identifier),

    // ClickHouse's table clauses only: the other dialects' (PARTITIONED BY,
    // STORED AS, WITH (...), ...) go.
    _table_settings: $ => choice(
      $.table_option,
      $.table_engine,
      $.table_clause,
      $.table_settings,
      $.table_comment,
    ),

    // A quoted option name would make `TTL d 'x' = ...` ambiguous after an
    // expression clause, and ENGINE = has its own rule with arguments.
    table_option: $ => choice(
      seq($.keyword_default, $.keyword_character, $.keyword_set, $.identifier),
      seq($.keyword_collate, $.identifier),
      field('name', $.keyword_default),
      seq(
        field('name', $.identifier),
        '=',
        field('value', choice($.identifier, $._literal_string)),
      ),
    ),

    table_engine: $ => prec.right(seq(
      $.keyword_engine,
      optional('='),
      field('name', $.identifier),
      optional(alias($._engine_arguments, $.list)),
    )),
    // Join(ANY, LEFT, k): join strictness and kind are engine arguments.
    _engine_arguments: $ => seq(
      '(',
      chCommaList(choice($._expression, alias($._join_word, $.identifier)), false),
      ')',
    ),
    _join_word: $ => choice(
      $.keyword_any, $.keyword_all, $.keyword_left, $.keyword_right, $.keyword_inner,
      $.keyword_full, $.keyword_semi, $.keyword_anti, $.keyword_asof,
    ),
    // ORDER BY, PARTITION BY, PRIMARY KEY, SAMPLE BY and TTL share one rule so
    // that their expressions share one set of parse states.
    table_clause: $ => prec.left(choice(
      seq(
        choice(
          seq($.keyword_order, $.keyword_by),
          seq($.keyword_partition, $.keyword_by),
          seq($.keyword_primary, $.keyword_key),
          seq($.keyword_sample, $.keyword_by),
        ),
        $._expression,
      ),
      seq($.keyword_ttl, chCommaList($._ttl_element, true)),
    )),
    // TTL d + INTERVAL 1 MONTH TO DISK 'cold', d + INTERVAL 1 YEAR DELETE
    _ttl_element: $ => prec.right(seq(
      $._expression,
      optional(choice(
        $.keyword_delete,
        seq($.keyword_to, choice($.keyword_disk, $.keyword_volume), alias($._literal_string, $.literal)),
      )),
    )),
    table_settings: $ => seq($.keyword_settings, chCommaList($.setting, true)),
    table_comment: $ => seq($.keyword_comment, alias($._literal_string, $.literal)),
    setting: $ => seq(field('name', $.identifier), '=', field('value', choice($.literal, $.identifier))),

    // ClickHouse's column options: NULL, NOT NULL, DEFAULT, MATERIALIZED,
    // EPHEMERAL, ALIAS, TTL (one set of expression states for all five),
    // CODEC, COMMENT, PRIMARY KEY, SETTINGS.
    _column_constraint: $ => prec.left(choice(
      $.keyword_null,
      $._not_null,
      seq(
        choice($.keyword_default, $.keyword_materialized, $.keyword_ephemeral, $.keyword_alias, $.keyword_ttl),
        $._expression,
      ),
      $.keyword_ephemeral,
      seq($.keyword_codec, chParenList(choice($.identifier, $.invocation), true)),
      $._column_comment,
      $._primary_key,
      seq($.keyword_settings, '(', chCommaList($.setting, true), ')'),
    )),

    create_materialized_view: $ => prec.right(
      seq(
        $.keyword_create,
        optional($._or_replace),
        $.keyword_materialized,
        $.keyword_view,
        optional($._if_not_exists),
        $.object_reference,
        optional($._on_cluster),
        optional(seq($.keyword_to, alias($._mv_target, $.target))),
        optional($.column_definitions),
        repeat($._table_settings),
        optional($.keyword_populate),
        $.keyword_as,
        $.create_query,
        optional(choice(
          seq($.keyword_with, $.keyword_data),
          seq($.keyword_with, $.keyword_no, $.keyword_data),
        )),
      ),
    ),
    _mv_target: $ => $.object_reference,

    // --- Expressions ---

    // The base's literals take their sign into the token; a signed literal
    // stays a literal where a unary minus could also read it.
    _integer: _ => choice(
      prec(1, seq(choice('-', '+'), /(0[xX][0-9A-Fa-f]+(_[0-9A-Fa-f]+)*)|(0[oO][0-7]+(_[0-7]+)*)|(0[bB][01]+(_[01]+)*)|(\d+(_\d+)*(e[+-]?\d+(_\d+)*)?)/)),
      /(0[xX][0-9A-Fa-f]+(_[0-9A-Fa-f]+)*)|(0[oO][0-7]+(_[0-7]+)*)|(0[bB][01]+(_[01]+)*)|(\d+(_\d+)*(e[+-]?\d+(_\d+)*)?)/,
    ),
    _decimal_number: _ => choice(
      prec(1, seq(choice('-', '+'), /((\d+(_\d+)*)?[.]\d+(_\d+)*(e[+-]?\d+(_\d+)*)?)|(\d+(_\d+)*[.](e[+-]?\d+(_\d+)*)?)/)),
      /((\d+(_\d+)*)?[.]\d+(_\d+)*(e[+-]?\d+(_\d+)*)?)|(\d+(_\d+)*[.](e[+-]?\d+(_\d+)*)?)/,
    ),

    _expression: ($, original) => prec(1, choice(
      original,
      $.map,
      $.tuple_element,
      $.ternary_expression,
      $.subcolumn,
    )),

    // Sub-columns and paths: json.a.:Int64 (a typed JSON path), json.^a (a
    // sub-object), json.arr[] (an array of JSON objects), and a name after a
    // value that is not itself a name: f(x).a, json.arr[].x, m['k'].y. A name
    // after a name is a qualified column (t.c, json.a.b).
    subcolumn: $ => choice(
      prec.left('binary_is', seq(
        field('value', $._expression),
        choice(
          seq(token('.:'), field('type', $._type)),
          seq(token('.^'), field('name', $.identifier)),
          token('[]'),
        ),
      )),
      prec.left('binary_is', seq(field('value', $._member_object), '.', field('name', $.identifier))),
    ),
    _member_object: $ => choice($.invocation, $.subscript, $.cast, $.subcolumn, alias($._long_field, $.field)),
    // A name of four parts (db.t.json.a, json.a.b.c) followed by more: the
    // parts after the fourth are sub-columns of it.
    _long_field: $ => seq(
      alias($._object_reference_of_three, $.object_reference),
      '.',
      field('name', $.identifier),
    ),
    _object_reference_of_three: $ => seq(
      field('database', $.identifier),
      '.',
      field('schema', $.identifier),
      '.',
      field('name', $.identifier),
    ),

    // NaN and infinities are numbers, whatever a table calls its columns.
    literal: ($, original) => choice(
      original,
      prec(2, choice($.keyword_nan, $.keyword_inf, $.keyword_infinity)),
    ),

    // Unary minus (and plus) on any operand: -x, -(a + b), arraySort(x -> -x, tags).
    unary_expression: ($, original) => choice(
      original,
      prec.left('unary_not', seq(field('operator', choice('-', '+')), field('operand', $._expression))),
    ),

    // The base's operators with ClickHouse's: == for equality, DIV and MOD,
    // GLOBAL IN, and IN over any value (a list, a query, a table, a tuple).
    binary_expression: $ => choice(
      ...[
        ['+', 'binary_plus'],
        ['-', 'binary_plus'],
        ['*', 'binary_times'],
        ['/', 'binary_times'],
        ['%', 'binary_times'],
        [$.keyword_div, 'binary_times'],
        [$.keyword_mod, 'binary_times'],
        ['^', 'binary_exp'],
        ['=', 'binary_relation'],
        ['==', 'binary_relation'],
        ['<', 'binary_relation'],
        ['<=', 'binary_relation'],
        ['!=', 'binary_relation'],
        ['>=', 'binary_relation'],
        ['>', 'binary_relation'],
        ['<>', 'binary_relation'],
        [$.op_other, 'binary_other'],
        [$.keyword_is, 'binary_is'],
        [$.is_not, 'binary_is'],
        [$.keyword_like, 'pattern_matching'],
        [$.not_like, 'pattern_matching'],
        [$.distinct_from, 'binary_is'],
        [$.not_distinct_from, 'binary_is'],
        [$.keyword_in, 'binary_in'],
        [$.not_in, 'binary_in'],
        [$.global_in, 'binary_in'],
        [$.global_not_in, 'binary_in'],
        [$.keyword_and, 'clause_connective'],
        [$.keyword_or, 'clause_disjunctive'],
      ].map(([operator, precedence]) =>
        prec.left(precedence, seq(
          field('left', $._expression),
          field('operator', operator),
          field('right', $._expression),
        )),
      ),
    ),
    global_in: $ => seq($.keyword_global, $.keyword_in),
    global_not_in: $ => seq($.keyword_global, $.keyword_not, $.keyword_in),

    // `?` starts ClickHouse's conditional operator, so the base's operators
    // that begin with it (JSON and geometry tests of other dialects) go.
    op_other: _ => token(choice(
      '->', '->>', '#>', '#>>', '~', '!~', '~*', '!~*', '|', '&', '#', '<<', '>>', '<<=', '>>=', '##',
      '<->', '@>', '<@', '&<', '&>', '|>>', '<<|', '&<|', '|&>', '<^', '^>',
      '@@', '@@@', '@?', '#-', '-|-', '||', '^@',
    )),

    // cond ? then : else
    ternary_expression: $ => prec.right('conditional', seq(
      field('condition', $._expression),
      '?',
      field('consequence', $._expression),
      ':',
      field('alternative', $._expression),
    )),

    // t.1, f(x).2, (1, 'a').1: a tuple element by position. The dot and the
    // position are one token: were the dot alone, a "." after a double-quoted
    // name ("t".a) could also follow a string literal, and the literal, which
    // the base ranks higher, would win.
    tuple_element: $ => prec.left('binary_is', seq(
      field('tuple', $._expression),
      field('index', $.tuple_index),
    )),
    tuple_index: _ => token(/\.[0-9]+/),

    // The one-element tuple (1,).
    list: ($, original) => choice(
      original,
      seq('(', $._expression, ',', ')'),
    ),

    // SELECT * EXCEPT (a, b), t.* REPLACE (x + 1 AS x), COLUMNS('^a') APPLY(sum),
    // COLUMNS(a, b): projections that stand for several columns, read where
    // the base reads a star, with any chain of transformers.
    all_fields: $ => prec.right(seq(
      choice(
        seq(optional(seq($.object_reference, '.')), '*'),
        seq($.keyword_columns, '(', chCommaList(choice(alias($._literal_string, $.literal), $.identifier), true), ')'),
      ),
      repeat($._column_transformer),
    )),
    _column_transformer: $ => prec.right(choice(
      seq(
        $.keyword_except,
        optional($.keyword_strict),
        choice(seq('(', chCommaList($.identifier, true), ')'), $.identifier),
      ),
      seq(
        $.keyword_replace,
        optional($.keyword_strict),
        choice(seq('(', chCommaList($._replace_item, true), ')'), $._replace_item),
      ),
      seq($.keyword_apply, choice(
        seq('(', choice($._expression, alias($.keyword_any, $.identifier)), ')'),
        $.invocation,
        $.identifier,
      )),
    )),
    _replace_item: $ => seq($._expression, $.keyword_as, $.identifier),

    // --- WITH ---

    // Common table expressions and scalar WITH entries mix in one list.
    _cte: $ => seq(
      $.keyword_with,
      optional($.keyword_recursive),
      chCommaList(choice($.cte, $.with_expression), true),
    ),

    // A double-quoted name is also a string literal to the base, which ranks
    // the literal higher; before AS the name wins, so WITH "c" AS (...) stays
    // a common table expression.
    cte: $ => {
      const body = [
        $.keyword_as,
        optional(seq(optional($.keyword_not), $.keyword_materialized)),
        '(',
        alias(choice($._dml_read, $._dml_write), $.statement),
        ')',
      ];
      return choice(
        seq($.identifier, ...body),
        prec(3, seq(alias($._double_quote_string, $.identifier), ...body)),
      );
    },

    // WITH 1 AS one, x -> x * 2 AS double, (SELECT max(a) FROM t) AS m
    with_expression: $ => seq(
      field('value', $._expression),
      $.keyword_as,
      field('alias', $.identifier),
    ),

    // --- SELECT clauses ---

    // A query without FROM may still have clauses (SELECT 1 SETTINGS ...,
    // SELECT a ORDER BY a in a projection); they are read as a FROM clause
    // without sources, so the analysis finds every clause in one place. The
    // base's SELECT ... INTO variables is not ClickHouse SQL.
    _select_statement: $ => chOptionalParenthesis(seq(
      $.select,
      optional(choice($.from, alias($._select_clauses, $.from))),
    )),

    // The clauses after the sources are read as a list in any order: a
    // sequence of optional clauses expands into one production per subset,
    // which at this many clauses swamps the parse table's construction.
    from: $ => seq(
      $.keyword_from,
      optional($.keyword_only),
      chCommaList($.relation, true),
      optional($.index_hint),
      repeat(choice($.join, $.cross_join, $.lateral_join, $.lateral_cross_join, $.array_join)),
      repeat($._select_clause),
    ),
    _select_clauses: $ => repeat1($._select_clause),
    _select_clause: $ => choice(
      $.prewhere,
      $.where,
      $.group_by,
      $.having,
      $.window_clause,
      $.qualify,
      $.order_by,
      $.limit_by,
      $.limit,
      $.settings,
      $.format,
      $.into_outfile,
    ),

    // HAVING without GROUP BY; after a GROUP BY it belongs to the grouping.
    having: $ => seq($.keyword_having, field('predicate', $._expression)),

    qualify: $ => seq($.keyword_qualify, field('predicate', $._expression)),

    // INTO OUTFILE 'f' [AND STDOUT] [APPEND | TRUNCATE] [COMPRESSION 'gzip' [LEVEL n]]
    into_outfile: $ => prec.right(seq(
      $.keyword_into,
      $.keyword_outfile,
      alias($._literal_string, $.literal),
      repeat(choice(
        seq($.keyword_and, $.keyword_stdout),
        $.keyword_append,
        $.keyword_truncate,
        seq(
          $.keyword_compression,
          alias($._literal_string, $.literal),
          optional(seq($.keyword_level, alias($._integer, $.literal))),
        ),
      )),
    )),

    // ORDER BY ALL, and INTERPOLATE after a list that fills gaps.
    order_by: $ => prec.right(seq(
      $.keyword_order,
      $.keyword_by,
      choice($.keyword_all, chCommaList($.order_target, true)),
      optional($.interpolate),
    )),

    // expr [ASC | DESC | USING op] [NULLS FIRST | LAST] [COLLATE 'x'] [WITH FILL ...]
    order_target: $ => prec.right(seq(
      $._expression,
      optional(choice($.direction, seq($.keyword_using, choice('<', '>', '<=', '>=')))),
      optional(seq($.keyword_nulls, choice($.keyword_first, $.keyword_last))),
      optional(seq($.keyword_collate, alias($._literal_string, $.literal))),
      optional($.with_fill),
    )),

    // WITH FILL [FROM a] [TO b] [STEP c] [STALENESS d]; the parts are read in
    // any order so that their expressions share one set of parse states.
    with_fill: $ => prec.right(seq(
      $.keyword_with,
      $.keyword_fill,
      repeat(seq(choice($.keyword_from, $.keyword_to, $.keyword_step, $.keyword_staleness), $._expression)),
    )),

    // INTERPOLATE [(column [AS expr], ...)]
    interpolate: $ => prec.right(seq(
      $.keyword_interpolate,
      optional(seq(
        '(',
        chCommaList(seq($.identifier, optional(seq($.keyword_as, $._expression))), false),
        ')',
      )),
    )),

    relation: $ => prec.right(
      seq(
        choice(
          $.subquery,
          $.invocation,
          $.object_reference,
          $.rows_from,
          $.json_table,
          seq('(', $.values, ')'),
        ),
        optional($._relation_tail),
      ),
    ),
    // [AS] alias [(columns)] [FINAL] [SAMPLE ...], in nested rules so that
    // the optional parts do not multiply the relation's productions.
    _relation_tail: $ => prec.right(choice(
      seq($._alias, optional(alias($._column_list, $.list)), optional($._table_modifiers)),
      $._table_modifiers,
    )),
    _table_modifiers: $ => prec.right(choice(
      seq($.keyword_final, optional($.sample)),
      $.sample,
    )),

    // SAMPLE 0.1, SAMPLE 1/10 OFFSET 1/2
    sample: $ => prec.right(seq(
      $.keyword_sample,
      $._expression,
      optional(seq($.keyword_offset, $._expression)),
    )),

    // [LEFT] ARRAY JOIN arr AS x, nested.b AS y
    array_join: $ => prec.right(seq(
      optional($.keyword_left),
      $.keyword_array,
      $.keyword_join,
      chCommaList($.term, true),
    )),

    prewhere: $ => seq(
      $.keyword_prewhere,
      field('predicate', $._expression),
    ),

    // GROUP BY ALL, GROUPING SETS, and WITH TOTALS | ROLLUP | CUBE (any of
    // them) after the grouping, not the WITH DATA of a view.
    group_by: $ => prec.right(seq(
      $.keyword_group,
      $.keyword_by,
      choice($.keyword_all, chCommaList(choice($._expression, $.grouping_sets), true)),
      repeat(seq($.keyword_with, choice($.keyword_totals, $.keyword_rollup, $.keyword_cube))),
      optional($._having),
    )),
    grouping_sets: $ => seq($.keyword_grouping, $.keyword_sets, $.list),

    // LIMIT n, LIMIT n OFFSET m, and ClickHouse's LIMIT m, n (offset first),
    // each optionally WITH TIES.
    limit: $ => prec.right(seq(
      $.keyword_limit,
      choice(
        seq($.literal, optional($.offset)),
        seq(alias($._limit_offset, $.offset), ',', $.literal),
      ),
      optional(seq($.keyword_with, $.keyword_ties)),
    )),
    _limit_offset: $ => $.literal,

    // LIMIT n [OFFSET m] BY expr, ... and LIMIT m, n BY expr, ...
    limit_by: $ => seq(
      $.keyword_limit,
      choice($.literal, seq($.literal, $.offset), seq(alias($._limit_offset, $.offset), ',', $.literal)),
      $.keyword_by,
      chCommaList($._expression, true),
    ),

    settings: $ => seq($.keyword_settings, chCommaList($.setting, true)),

    // WINDOW w AS (...), v AS (...)
    window_clause: $ => seq(
      $.keyword_window,
      chCommaList(seq($.identifier, $.keyword_as, $.window_specification), true),
    ),

    format: $ => seq($.keyword_format, field('name', $.identifier)),

    // --- DDL ---

    // Columns, INDEX, PROJECTION and CONSTRAINT declarations in any order.
    column_definitions: $ => seq(
      '(',
      chCommaList(choice($.column_definition, $.constraint, $.table_projection), true),
      ')',
    ),

    // PROJECTION p (SELECT ... [GROUP BY ...] [ORDER BY ...])
    table_projection: $ => seq($.keyword_projection, field('name', $.identifier), $.subquery),

    // ClickHouse's declarations beside the columns: INDEX i expr TYPE minmax
    // GRANULARITY 1, CONSTRAINT c CHECK | ASSUME expr, PRIMARY KEY (columns);
    // UNIQUE (columns) stays for other dialects' keys. The other dialects'
    // KEY and FOREIGN KEY would take a column called key.
    constraint: $ => choice(
      seq(
        $.keyword_constraint,
        field('name', $.identifier),
        choice(
          seq(choice($.keyword_check, $.keyword_assume), $._expression),
          seq($._primary_key, $.ordered_columns),
        ),
      ),
      seq($._primary_key, $.ordered_columns),
      seq($.keyword_unique, optional(field('name', $.identifier)), $.ordered_columns),
      seq(
        $.keyword_index,
        field('name', $.identifier),
        field('expression', $._expression),
        $.keyword_type,
        choice(
          field('type', choice($.identifier, $.invocation)),
          seq(alias($.keyword_set, $.identifier), $.list),
        ),
        optional(seq($.keyword_granularity, alias($._integer, $.literal))),
      ),
    ),

    // CREATE FUNCTION f AS (x) -> x + 1, ClickHouse's own form, beside the
    // base's.
    create_function: ($, original) => choice(
      original,
      seq(
        $.keyword_create,
        optional($._or_replace),
        $.keyword_function,
        optional($._if_not_exists),
        $.object_reference,
        optional($._on_cluster),
        $.keyword_as,
        $._expression,
      ),
    ),

    // A RETURN body ends where its expression ends: a NOT after it belongs
    // to the expression (NOT IN, NOT LIKE), not to a NOT LEAKPROOF option.
    _function_return: $ => prec.right(seq($.keyword_return, $._expression)),

    // The base lets a RETURN body take the statement's semicolon, so nothing
    // could follow it in the same text; the statement list owns it here.
    function_body: $ => choice(
      $._function_return,
      seq(
        $.keyword_begin,
        $.keyword_atomic,
        repeat1(seq($._function_body_statement, ';')),
        $.keyword_end,
      ),
      seq(
        $.keyword_as,
        alias($._dollar_quoted_string_start_tag, $.dollar_quote),
        optional(seq($.keyword_declare, repeat1($.function_declaration))),
        $.keyword_begin,
        repeat1(seq($._function_body_statement, ';')),
        $.keyword_end,
        optional(';'),
        alias($._dollar_quoted_string_end_tag, $.dollar_quote),
      ),
      seq(
        $.keyword_as,
        alias(choice($._single_quote_string, $._double_quote_string), $.literal),
      ),
      seq(
        $.keyword_as,
        alias($._dollar_quoted_string_start_tag, $.dollar_quote),
        $._function_body_statement,
        optional(';'),
        alias($._dollar_quoted_string_end_tag, $.dollar_quote),
      ),
    ),
  },
});
