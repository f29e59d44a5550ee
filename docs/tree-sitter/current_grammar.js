// Rules of the Velkor language. The order of the visible rules below fixes
// the symbol numbers of the generated parser, which the runtime uses to break
// ties between two complete readings of the same text; keep it.

// Static precedences that settle the choices of the parse tables.
const PREC = {
  // In a query an identifier followed by "." starts the step chain; it never
  // continues a dotted source name.
  queryChain: 1,
  // A name before "(" is a call, not the end of a statement.
  call: 1,
  // A bare name or a bracket row where a query and a scalar both fit reads
  // as a query.
  querySourceName: 1,
};

const WORD_PREC = 1;

// "orderBy" begins with the word "or" of the logical operator, whose token
// outranks a plain word; at the same precedence the longer word still wins.
const ORDER_BY = token(prec(WORD_PREC, 'orderBy'));

// item ("," item)*, every item under the same field.
function commaList(fieldName, rule) {
  return seq(field(fieldName, rule), repeat(seq(',', field(fieldName, rule))));
}

// "$" path shape shared by the two JSON path node types.
function jsonPath($) {
  return seq(
    '$',
    repeat(field('segment', $.json_table_path_segment)),
    optional(field('accessor', $.json_table_path_accessor_suffix)),
  );
}

// A double-quoted text; the same pattern forms strings and quoted module
// sources, so the generator makes one token of it.
const DOUBLE_QUOTED = /"([^"\\]|\\[^\n])*"/;
const SINGLE_QUOTED = /'([^'\\]|\\[^\n])*'/;

// The "<" that opens a canonical relation or qualifies a type name is a token
// of its own: where a comparison may also follow, the comparison wins.
const RELATION_OPEN = token(prec(-1, '<'));

const rules = {
  source_file: $ => repeat(choice($.header, $.statement)),

  // Tokens whose ties with other tokens of the same length are settled by
  // their order here: a wrapper token or a Base64 payload beats a comment of
  // the same text, a longer comment still wins.
  native_routine_wrapper_token: $ => /[^\t\n\x0B\f\r ]+/,
  raw_sql_payload: $ => /[A-Za-z0-9+\/=]+/,
  line_comment: $ => token(seq('//', /[^\n]*/)),
  // Inner precedence lets a longer identifier run on past a multi-word
  // keyword token, while the identifier's own completion keeps precedence 0
  // so that such a keyword wins a tie of equal length.
  identifier: $ => token(seq(prec(WORD_PREC, /[A-Za-z_]/), prec(WORD_PREC, /[A-Za-z0-9_]*/))),
  number: $ => /[0-9]+(\.[0-9]+)?/,
  config_atom: $ => /[A-Za-z0-9_$'"\-.]+/,
  json_table_path_member: $ => /[A-Za-z0-9_$'"*]+/,

  header: $ => field('body', choice($.schema_header, $.using_header, $.import_header)),
  schema_header: $ => seq('schema', field('schema', $.dotted_name)),
  using_header: $ => seq('using', field('schema', $.dotted_name)),
  import_header: $ => prec.right(seq(
    'import',
    field('module', $.dotted_name),
    optional(field('aliases', $.alias_block)),
  )),
  alias_block: $ => seq('{', commaList('alias', $.import_alias), '}'),
  import_alias: $ => seq(field('exported', $.identifier), '->', field('local', $.identifier)),

  statement: $ => field('body', choice(
    $.raw_sql_stmt,
    $.native_routine_wrapper_stmt,
    $.view_def,
    $.json_view_def,
    $.executable_stmt,
    $.value_def,
    $.type_def,
    $.extension_def,
    $.table_def,
    $.strict_table_def,
    $.column_recipe_def,
    $.index_def,
  )),
  raw_sql_stmt: $ => seq('rawSql64', field('payload', $.raw_sql_payload)),
  native_routine_wrapper_stmt: $ => seq(
    'native',
    field('kind', $.native_routine_wrapper_kind),
    repeat1($.native_routine_wrapper_token),
  ),
  native_routine_wrapper_kind: $ => field('kind', choice(
    $.native_function_kind,
    $.native_procedure_kind,
    $.native_postgresql_routine_kind,
    $.native_routine_kind,
  )),
  native_postgresql_routine_kind: $ => seq('postgresql', 'routine'),
  native_routine_kind: $ => 'routine',
  view_def: $ => seq('view', field('name', $.identifier), '=', field('body', $.query_expr)),
  json_view_def: $ => seq('json', 'view', $.identifier, '=', $.query_expr),
  executable_stmt: $ => field('body', $.query_expr),
  value_def: $ => seq('val', field('name', $.identifier), '=', field('body', $.scalar_expr)),
  type_def: $ => seq('type', field('name', $.identifier), '=', field('body', $.table_type_expr)),
  extension_def: $ => seq(
    'extension',
    field('receiver', $.table_type_expr),
    field('body', $.extension_body),
  ),
  extension_body: $ => seq(
    '{',
    repeat(choice(field('column', $.extension_column), field('method', $.extension_method))),
    '}',
  ),
  extension_method: $ => seq(
    'method',
    field('name', $.identifier),
    optional(field('parameters', $.extension_param_groups)),
    optional(seq('=>', field('return_type', $.table_type_expr))),
    '=',
    field('body', $.query_expr),
  ),
  extension_column: $ => seq(
    'column',
    field('name', $.identifier),
    optional(seq(':', field('type', $.type_name))),
    '=',
    field('body', $.scalar_expr),
  ),
  empty_param_group: $ => seq('(', ')'),
  extension_param_groups: $ => seq(
    field('table_parameters', choice($.empty_param_group, $.table_param_group)),
    optional(field('scalar_parameters', $.scalar_param_group)),
  ),
  table_param_group: $ => seq('(', commaList('parameter', $.table_param), ')'),
  table_param: $ => seq(field('name', $.identifier), ':', field('type', $.table_type_expr)),
  scalar_param_group: $ => seq('(', commaList('parameter', $.scalar_param), ')'),
  table_def: $ => seq(
    'table',
    field('name', $.dotted_name),
    field('body', choice($.configured_table_body, $.constrained_table_type_expr)),
  ),
  strict_table_def: $ => seq(
    'strict',
    'table',
    field('name', $.dotted_name),
    field('body', $.constrained_table_type_expr),
  ),
  configured_table_body: $ => seq('{', repeat(field('assignment', $.table_config_assignment)), '}'),
  table_config_assignment: $ => seq(
    field('name', $.identifier),
    '=',
    field('value', choice($.config_value, $.inline_table_type)),
    optional(choice(',', ';')),
  ),
  config_value: $ => prec.right(repeat1(choice($.config_atom, $.config_parens))),
  config_parens: $ => seq('(', repeat(choice(',', '=', $.config_atom, $.config_parens)), ')'),
  column_recipe_def: $ => seq(
    'column',
    'recipe',
    field('name', $.identifier),
    'for',
    field('receiver', $.table_type_expr),
    '=',
    field('body', $.query_expr),
  ),
  index_def: $ => seq(
    optional(field('unique', $.unique_index_marker)),
    'index',
    field('name', $.identifier),
    'on',
    field('table', $.dotted_name),
    optional(seq('using', field('method', $.identifier))),
    '(',
    field('expressions', $.scalar_expr_list),
    ')',
    optional(seq('where', field('predicate', $.scalar_expr))),
  ),

  query_expr: $ => field('body', choice(
    $.simple_query_expr,
    $.standard_query_expr,
    $.schema_qualified_query_expr,
  )),
  simple_query_expr: $ => prec(PREC.queryChain, seq(
    optional(field('bindings', $.with_block)),
    field('source', $.identifier),
    repeat1(seq('.', field('step', $.query_step))),
  )),
  standard_query_expr: $ => prec.right(seq(
    optional(field('bindings', $.with_block)),
    field('source', $.query_source),
    repeat(seq('.', field('step', $.query_step))),
  )),
  schema_qualified_query_expr: $ => prec.right(seq(
    optional(field('bindings', $.with_block)),
    field('source', $.schema_qualified_query_source_prefix),
    field('step', $.query_step),
    repeat(seq('.', field('step', $.query_step))),
  )),
  with_block: $ => seq('with', '{', repeat1(seq(field('binding', $.named_query), optional(','))), '}'),
  named_query: $ => seq(field('name', $.identifier), '=', field('body', $.query_expr)),
  query_source: $ => choice(
    field('name', $.quoted_module_query_source),
    prec(PREC.querySourceName, field('name', $.dotted_name)),
    field('row', $.single_row_relation),
    field('rows', $.multi_row_relation),
    prec(PREC.call, seq(
      field('name', $.identifier),
      '(',
      optional(field('arguments', $.scalar_expr_list)),
      ')',
    )),
    seq('(', field('subquery', $.query_expr), ')'),
  ),
  quoted_module_query_source: $ => DOUBLE_QUOTED,
  schema_qualified_query_source_prefix: $ => seq(
    field('schema', $.identifier),
    '.',
    field('source', $.identifier),
    '.',
  ),
  single_row_relation: $ => choice(
    seq('{', $.relation_field, repeat(seq(',', $.relation_field)), '}'),
    seq(
      '[',
      alias($.bracket_relation_field, $.relation_field),
      repeat(seq(',', alias($.bracket_relation_field, $.relation_field))),
      ']',
    ),
  ),
  relation_field: $ => seq(field('name', $.identifier), ':', field('value', $.scalar_expr)),
  // The second rule of each pair presents as the node type it is aliased to.
  brace_row_relation: $ => seq('{', $.relation_field, repeat(seq(',', $.relation_field)), '}'),
  bracket_relation_field: $ => prec(PREC.querySourceName, seq(
    field('name', $.identifier),
    '->',
    field('value', $.scalar_expr),
  )),
  multi_row_relation: $ => choice(
    $.canonical_multi_row_relation,
    seq(
      '[',
      alias($.brace_row_relation, $.single_row_relation),
      repeat(seq(',', alias($.brace_row_relation, $.single_row_relation))),
      ']',
    ),
  ),
  canonical_multi_row_relation: $ => seq(
    RELATION_OPEN,
    '[',
    field('columns', $.relation_column_list),
    optional(field('values', $.relation_value_list)),
    ']',
    '>',
  ),
  relation_column_list: $ => commaList('column', $.identifier),
  relation_value_list: $ => seq(commaList('value', $.scalar_expr), optional(',')),

  query_step: $ => field('step', choice(
    $.distinct_step,
    $.delete_step,
    $.select_step,
    $.where_step,
    $.prewhere_step,
    $.sample_step,
    $.remove_column_step,
    $.add_column_step,
    $.row_shape_step,
    $.group_step,
    $.join_step,
    $.union_step,
    $.union_all_step,
    $.intersect_step,
    $.except_step,
    $.array_join_step,
    $.order_by_step,
    $.limit_step,
    $.limit_by_step,
    $.settings_step,
    $.format_step,
    $.offset_step,
    $.alias_step,
    $.insert_step,
    $.update_step,
    $.delete_from_step,
    $.sticky_method_invocation,
  )),
  select_step: $ => choice(
    seq('select', '(', optional(field('projections', $.column_expr_list)), ')'),
    seq('select', '[', field('type', $.table_type_expr), ']'),
  ),
  where_step: $ => seq('where', '(', field('predicate', $.scalar_expr), ')'),
  prewhere_step: $ => seq('prewhere', '(', $.scalar_expr, ')'),
  sample_step: $ => seq('sample', '(', $.scalar_expr, ')'),
  remove_column_step: $ => choice(
    seq('removeColumn', '(', field('columns', $.identifier_list), ')'),
    seq('removeColumn', '[', field('type', $.table_type_expr), ']'),
  ),
  add_column_step: $ => choice(
    seq('addColumn', '(', field('projections', $.named_column_expr_list), ')'),
    seq('addColumn', '[', field('type', $.table_type_expr), ']'),
  ),
  row_shape_step: $ => seq('rowShape', '(', field('type', $.inline_table_type), ')'),
  group_step: $ => seq(
    'group',
    '{',
    repeat1(choice(
      field('by_clause', $.group_by_clause),
      field('typed_by_clause', $.typed_group_by_clause),
      field('aggregate_clause', $.group_aggregate_clause),
      field('having_clause', $.group_having_clause),
    )),
    '}',
  ),
  join_step: $ => choice(
    seq(
      field('method', $.predicate_join_method),
      '(',
      field('query', $.query_expr),
      'on',
      field('predicate', $.scalar_expr),
      ')',
    ),
    seq(
      field('method', $.cross_join_method),
      '(',
      field('query', $.query_expr),
      optional(seq('on', field('predicate', $.scalar_expr))),
      ')',
    ),
  ),
  union_step: $ => seq('union', '(', field('query', $.query_expr), ')'),
  union_all_step: $ => seq('unionAll', '(', field('query', $.query_expr), ')'),
  intersect_step: $ => seq('intersect', '(', field('query', $.query_expr), ')'),
  except_step: $ => seq('except', '(', field('query', $.query_expr), ')'),
  array_join_step: $ => seq(
    field('method', $.array_join_method),
    '(',
    field('expression', $.scalar_expr),
    optional(seq('->', field('alias', $.identifier))),
    ')',
  ),
  order_by_step: $ => seq(ORDER_BY, '(', optional(field('orderings', $.sort_expr_list)), ')'),
  limit_step: $ => seq(
    'limit',
    '(',
    field('count', $.scalar_expr),
    optional(seq(',', field('offset', $.scalar_expr))),
    ')',
  ),
  limit_by_step: $ => seq('limitBy', '(', $.scalar_expr, ',', $.scalar_expr_list, ')'),
  settings_step: $ => seq(
    'settings',
    '(',
    $.settings_assignment,
    repeat(seq(',', $.settings_assignment)),
    ')',
  ),
  settings_assignment: $ => seq($.identifier, '=', $.scalar_expr),
  format_step: $ => seq('format', '(', $.identifier, ')'),
  offset_step: $ => seq('offset', '(', field('count', $.scalar_expr), ')'),
  alias_step: $ => seq('as', '(', field('alias', choice($.identifier, $.string)), ')'),
  insert_step: $ => seq('insert', '(', field('target', $.identifier), ')'),
  update_step: $ => seq(
    'update',
    '{',
    'into',
    field('target', $.identifier),
    optional(seq('where', '(', field('predicate', $.scalar_expr), ')')),
    'set',
    '(',
    optional(field('assignments', $.named_column_expr_list)),
    ')',
    '}',
  ),
  delete_from_step: $ => seq('deleteFrom', '(', field('target', $.identifier), ')'),
  // "(" right after the arguments opens the second group rather than a new
  // statement.
  sticky_method_invocation: $ => prec.right(seq(
    field('name', $.identifier),
    '(',
    optional(choice(
      field('arguments', $.scalar_expr_list),
      field('query_arguments', $.query_expr_list),
    )),
    ')',
    optional(seq('(', optional(field('post_arguments', $.scalar_expr_list)), ')')),
  )),
  group_by_clause: $ => seq('by', '(', optional(field('columns', $.column_expr_list)), ')'),
  typed_group_by_clause: $ => seq('by', '[', field('type', $.table_type_expr), ']'),
  group_aggregate_clause: $ => seq(
    'aggregate',
    '(',
    optional(field('aggregates', $.aggregation_expr_list)),
    ')',
  ),
  group_having_clause: $ => seq('having', '(', field('predicate', $.scalar_expr), ')'),
  scalar_param: $ => seq(field('name', $.identifier), ':', field('type', $.type_name)),
  query_expr_list: $ => commaList('query', $.query_expr),
  scalar_expr_list: $ => commaList('expression', $.scalar_argument_expr),
  scalar_argument_expr: $ => field('body', choice(
    $.named_argument_expr,
    $.lambda_expr,
    $.scalar_expr,
  )),
  named_argument_expr: $ => seq(field('name', $.identifier), '=', field('value', $.scalar_expr)),
  lambda_expr: $ => seq(
    choice(field('parameter', $.identifier), $.lambda_parameter_list),
    '->',
    field('body', $.scalar_expr),
  ),
  lambda_parameter_list: $ => seq('(', commaList('parameter', $.identifier), ')'),

  scalar_expr: $ => field('body', $.logical_or_expr),
  logical_or_expr: $ => choice(
    field('body', $.logical_and_expr),
    seq(
      field('left', $.logical_or_expr),
      field('operator', $.logical_or_operator),
      field('right', $.logical_and_expr),
    ),
  ),
  logical_and_expr: $ => choice(
    field('body', $.comparison_expr),
    seq(
      field('left', $.logical_and_expr),
      field('operator', $.logical_and_operator),
      field('right', $.comparison_expr),
    ),
  ),
  comparison_expr: $ => choice(
    field('body', $.additive_expr),
    seq(
      field('left', $.comparison_expr),
      field('operator', $.comparison_operator),
      field('right', $.additive_expr),
    ),
  ),
  comparison_operator: $ => choice('<=', '<', 'like', /==|!=|>=|>/),
  additive_expr: $ => choice(
    field('body', $.multiplicative_expr),
    seq(
      field('left', $.additive_expr),
      field('operator', $.additive_operator),
      field('right', $.multiplicative_expr),
    ),
  ),
  multiplicative_expr: $ => choice(
    field('body', $.unary_expr),
    seq(
      field('left', $.multiplicative_expr),
      field('operator', $.multiplicative_operator),
      field('right', $.unary_expr),
    ),
  ),
  unary_expr: $ => field('body', choice($.unary_minus_expr, $.primary_expr)),
  unary_minus_expr: $ => seq(field('operator', $.unary_operator), field('operand', $.unary_expr)),
  primary_expr: $ => field('body', choice(
    $.star_expr,
    $.parenthesized_expr,
    $.array_literal,
    $.tuple_literal,
    $.case_expr,
    $.json_table_descriptor,
    $.relative_json_path,
    $.window_expr,
    $.scalar_call,
    $.literal,
    $.dotted_name,
  )),
  parenthesized_expr: $ => seq('(', field('expression', $.scalar_expr), ')'),
  array_literal: $ => seq('[', optional(field('elements', $.scalar_expr_list)), ']'),
  tuple_literal: $ => seq(
    '(',
    field('element', $.scalar_argument_expr),
    ',',
    commaList('element', $.scalar_argument_expr),
    ')',
  ),
  case_expr: $ => seq(
    'case',
    repeat1(field('when_clause', $.case_when_expr)),
    optional(seq('else', field('else_expression', $.scalar_expr))),
    'end',
  ),
  case_when_expr: $ => seq(
    'when',
    field('condition', $.scalar_expr),
    'then',
    field('value', $.scalar_expr),
  ),
  json_table_descriptor: $ => prec.dynamic(2, seq('[', commaList('field', $.json_table_field), ']')),
  json_table_field: $ => seq(field('name', $.identifier), '->', field('path', $.json_table_relative_path)),
  json_table_relative_path: $ => prec.right(jsonPath($)),
  json_table_path_segment: $ => seq('.', field('member', $.json_table_path_member)),
  json_table_path_accessor_suffix: $ => field('accessor', choice(
    $.json_table_as_text_accessor,
    $.json_table_as_int_accessor,
    $.json_table_as_bool_accessor,
  )),
  json_table_as_text_accessor: $ => '.asText',
  json_table_as_int_accessor: $ => '.asInt',
  json_table_as_bool_accessor: $ => '.asBool',
  relative_json_path: $ => prec.right(jsonPath($)),
  window_expr: $ => seq(
    field('function', $.dotted_name),
    '(',
    optional(field('arguments', $.scalar_expr_list)),
    ')',
    '.',
    'over',
    '{',
    repeat1(choice(
      field('partition_clause', $.window_partition_clause),
      field('order_clause', $.window_order_clause),
    )),
    '}',
  ),
  window_partition_clause: $ => seq(
    'partitionBy',
    '(',
    optional(field('expressions', $.scalar_expr_list)),
    ')',
  ),
  window_order_clause: $ => seq(ORDER_BY, '(', optional(field('orderings', $.sort_expr_list)), ')'),
  scalar_call: $ => prec.right(PREC.call, seq(
    field('function', $.dotted_name),
    '(',
    optional(field('arguments', $.scalar_expr_list)),
    ')',
    repeat(field('accessor', $.json_accessor_suffix)),
  )),
  json_accessor_suffix: $ => field('accessor', choice(
    $.json_as_text_accessor,
    $.json_as_int_accessor,
    $.json_as_bool_accessor,
    $.json_as_text_or_accessor,
  )),
  json_as_text_accessor: $ => '.asText',
  json_as_int_accessor: $ => '.asInt',
  json_as_bool_accessor: $ => '.asBool',
  json_as_text_or_accessor: $ => seq('.asTextOr', '(', field('fallback', $.scalar_expr), ')'),
  literal: $ => choice('TRUE', 'FALSE', 'NULL', $.number, $.string),
  column_expr_list: $ => commaList('projection', $.column_expr),
  column_expr: $ => seq(
    field('expression', $.scalar_expr),
    optional(seq('->', field('alias', $.identifier))),
  ),
  named_column_expr_list: $ => commaList('projection', $.named_column_expr),
  named_column_expr: $ => seq(
    field('expression', $.scalar_expr),
    optional(seq('->', field('alias', $.identifier))),
  ),
  aggregation_expr_list: $ => commaList('aggregation', $.aggregation_expr),
  aggregation_expr: $ => seq(
    field('function', $.dotted_name),
    '(',
    optional(field('arguments', $.scalar_expr_list)),
    ')',
    optional(seq('.', 'filter', '(', field('filter', $.scalar_expr), ')')),
    '->',
    field('alias', $.identifier),
  ),
  sort_expr_list: $ => commaList('ordering', $.sort_expr),
  sort_expr: $ => choice(
    field('expression', $.scalar_expr),
    field('directed', $.directed_sort_expr),
  ),
  // A direction word after a name reads as a direction, not a name segment.
  directed_sort_expr: $ => prec.dynamic(1, seq(
    field('expression', choice($.identifier, $.qualified_directed_sort_target)),
    '.',
    field('direction', $.sort_direction),
  )),
  qualified_directed_sort_target: $ => seq(
    field('segment', $.identifier),
    repeat1(seq('.', field('segment', $.identifier))),
  ),
  identifier_list: $ => commaList('identifier', $.identifier),

  constrained_table_type_expr: $ => prec.right(seq(
    field('type', $.table_type_expr),
    optional(field('constraints', $.table_constraint_block)),
  )),
  table_constraint_block: $ => seq('constraints', '{', commaList('constraint', $.table_constraint), '}'),
  table_constraint: $ => seq(
    'withoutOverlaps',
    '(',
    field('left', $.identifier),
    ',',
    field('right', $.identifier),
    ')',
  ),
  table_type_expr: $ => prec.right(seq(
    field('part', $.table_type_term),
    repeat(seq(field('part', $.table_type_operator), field('part', $.table_type_term))),
  )),
  table_type_operator: $ => field('operator', choice(
    $.table_type_union_operator,
    $.table_type_difference_operator,
    $.table_type_intersection_operator,
  )),
  table_type_term: $ => choice(
    field('inline_type', $.inline_table_type),
    field('named_type', $.type_name),
  ),
  inline_table_type: $ => seq('[', commaList('column', $.column_def), ']'),
  column_def: $ => seq(field('name', $.identifier), ':', field('type', $.type_name)),
  // Left associativity ends a type name that could end a statement before
  // "(" or "<": there they begin the next statement.
  type_name: $ => prec.left(seq(
    field('segment', $.name_segment),
    repeat(seq(field('qualifier', $.type_name_qualifier), field('segment', $.name_segment))),
    optional(seq('(', optional(field('arguments', $.type_name_list)), ')')),
  )),
  type_name_qualifier: $ => choice('.', RELATION_OPEN, '>', '?'),
  type_name_list: $ => commaList('argument', $.type_arg),
  type_arg: $ => choice(
    field('type', $.type_name),
    field('number', $.number),
    field('string', $.string),
  ),
  // Where a query may follow, "." after a name starts a step, never another
  // segment of the name.
  dotted_name: $ => prec.left(seq(
    field('segment', $.name_segment),
    repeat(seq('.', field('segment', $.name_segment))),
  )),
  name_segment: $ => field('identifier', $.identifier),
  string: $ => choice(SINGLE_QUOTED, DOUBLE_QUOTED),

  // Keyword tokens that form named nodes. A choice of words is no keyword of
  // the keyword lexer, so the main lexer reads it, and its precedence beats
  // an identifier of the same text.
  native_function_kind: $ => 'function',
  native_procedure_kind: $ => 'procedure',
  unique_index_marker: $ => 'unique',
  distinct_step: $ => 'distinct',
  delete_step: $ => 'delete',
  predicate_join_method: $ => token(prec(WORD_PREC, choice('innerJoin', 'leftJoin', 'rightJoin', 'fullJoin'))),
  cross_join_method: $ => 'crossJoin',
  array_join_method: $ => token(prec(WORD_PREC, choice('arrayJoin', 'leftArrayJoin'))),
  logical_or_operator: $ => token(prec(WORD_PREC, choice('or', 'xor'))),
  logical_and_operator: $ => 'and',
  sort_direction: $ => token(prec(WORD_PREC, choice('asc', 'desc'))),

  // Operator tokens that form named nodes.
  additive_operator: $ => token(choice('+', '-', '&')),
  multiplicative_operator: $ => token(choice('*', '/', '%', '^')),
  unary_operator: $ => '-',
  star_expr: $ => '*',
  table_type_union_operator: $ => '++',
  table_type_difference_operator: $ => '--',
  table_type_intersection_operator: $ => '&&',
};

// Ambiguities the GLR parser carries until a later token decides.
const conflicts = $ => [
  // "(a, b" is a lambda's parameter list or a tuple until "->" follows.
  [$.lambda_parameter_list, $.name_segment],
  // A double-quoted text is a module source or a string where a query and a
  // scalar argument both fit; both readings complete.
  [$.quoted_module_query_source, $.string],
  // "a.b.desc" is a name until the direction keyword shows up.
  [$.directed_sort_expr, $.qualified_directed_sort_target, $.name_segment],
  [$.qualified_directed_sort_target],
  // "[a -> $.x" is a JSON table descriptor or an array of lambdas; the
  // descriptor's dynamic precedence picks it when both complete.
  [$.json_table_relative_path, $.relative_json_path],
];

module.exports = { rules, conflicts };
