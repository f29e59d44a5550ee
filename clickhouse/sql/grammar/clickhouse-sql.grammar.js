// The project's extension of the public tree-sitter SQL grammar.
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
  ]),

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
        optional(
          seq(
            $._alias,
            optional(alias($._column_list, $.list)),
          ),
        ),
      ),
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

    lateral_join: ($, original) => seq(
      optional(
        choice(
          $.keyword_left,
          seq($.keyword_left, $.keyword_outer),
          $.keyword_inner,
        ),
      ),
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

    // ClickHouse join strictness and locality: ANY LEFT JOIN, GLOBAL INNER
    // JOIN, LEFT SEMI JOIN, ASOF JOIN.
    join: $ => seq(
      optional($.keyword_natural),
      optional($.keyword_global),
      optional(choice($.keyword_any, $.keyword_all, $.keyword_asof)),
      optional(
        choice(
          $.keyword_left,
          seq($.keyword_full, $.keyword_outer),
          seq($.keyword_left, $.keyword_outer),
          $.keyword_right,
          seq($.keyword_right, $.keyword_outer),
          $.keyword_inner,
          $.keyword_full,
        ),
      ),
      optional(choice($.keyword_semi, $.keyword_anti, $.keyword_any, $.keyword_all, $.keyword_asof)),
      $.keyword_join,
      $.relation,
      optional($.index_hint),
      optional($.join),
      choice(
        seq($.keyword_on, field('predicate', $._expression)),
        seq($.keyword_using, alias($._column_list, $.list)),
        seq($.keyword_using, $.identifier),
      ),
    ),
    keyword_global: _ => chKeyword('global'),
    keyword_asof: _ => chKeyword('asof'),
    keyword_semi: _ => chKeyword('semi'),
    keyword_anti: _ => chKeyword('anti'),

    // ClickHouse types: Nullable(String), Array(T), Map(K, V), DateTime64(3),
    // Enum8('a' = 1), Tuple(a UInt8, b String), AggregateFunction(uniq, T).
    _type: ($, original) => choice(
      original,
      $.parametric_type,
    ),

    parametric_type: $ => prec(2, seq(
      field('name', choice($.identifier, $.keyword_datetime)),
      '(',
      chCommaList($._type_argument, true),
      ')',
    )),

    _type_argument: $ => choice(
      $._type,
      alias($._integer, $.literal),
      alias($._decimal_number, $.literal),
      alias($._literal_string, $.literal),
      seq(alias($._literal_string, $.literal), '=', alias($._integer, $.literal)),
      seq($.identifier, $._type),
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

    set_operation: $ => seq(
      $._select_statement,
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
          $._select_statement,
        ),
      ),
    ),

    // Array literals without the ARRAY keyword: [1, 2, 3].
    array: ($, original) => choice(
      original,
      seq('[', chCommaList($._expression, false), ']'),
    ),

    // INTERVAL 1 DAY, INTERVAL n HOUR as well as INTERVAL '1 day'.
    interval: ($, original) => choice(
      original,
      prec.right(seq(
        $.keyword_interval,
        choice(alias($._integer, $.literal), alias($._decimal_number, $.literal)),
        field('unit', $.identifier),
      )),
    ),

    // Parametric aggregate functions, quantile(0.9)(x) and topK(10)(x): the
    // call with the parameters is the callee of the call with the arguments.
    invocation: ($, original) => choice(
      original,
      prec(1, seq(
        $.invocation,
        '(',
        chCommaList(seq(optional($.keyword_distinct), field('parameter', $.term)), false),
        ')',
      )),
    ),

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

    _table_settings: ($, original) => choice(
      original,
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
      optional($.list),
    )),
    // ORDER BY, PARTITION BY, PRIMARY KEY, SAMPLE BY and TTL share one rule so
    // that their expressions share one set of parse states.
    table_clause: $ => prec.left(seq(
      choice(
        seq($.keyword_order, $.keyword_by),
        seq($.keyword_partition, $.keyword_by),
        seq($.keyword_primary, $.keyword_key),
        seq($.keyword_sample, $.keyword_by),
        $.keyword_ttl,
      ),
      $._expression,
    )),
    table_settings: $ => seq($.keyword_settings, chCommaList($.setting, true)),
    table_comment: $ => seq($.keyword_comment, alias($._literal_string, $.literal)),
    setting: $ => seq(field('name', $.identifier), '=', field('value', choice($.literal, $.identifier))),

    // Column options: DEFAULT, MATERIALIZED, ALIAS, CODEC, TTL, COMMENT.
    _column_constraint: ($, original) => choice(
      original,
      prec.left(seq(choice($.keyword_materialized, $.keyword_alias, $.keyword_ttl), $._expression)),
      seq($.keyword_codec, chParenList(choice($.identifier, $.invocation), true)),
    ),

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
  },
});
