-- Real ClickHouse queries over the tables of schema.sql, in the forms
-- ClickHouse users write: one statement a block, blocks separated by an
-- empty line. Each is parsed by ClickHouse (EXPLAIN AST) and by inspect-sql,
-- which must agree; and each is analysed by ClickHouse (EXPLAIN) against the
-- tables of schema.sql and checked by inspect-sql against schemas.json,
-- whose verdicts (accepted, or an unknown table, column or routine) must
-- agree too.
-- Markers, as comment lines inside a block:
--   -- lenient: <why>      the check is known to accept what ClickHouse refuses
--   -- parse only: <why>   ClickHouse is not asked to analyse it

-- Aggregates, grouping, ordering and limits

SELECT count() FROM web.hits;

SELECT user_id, count() AS hits, max(event_time) AS last_seen FROM web.hits GROUP BY user_id ORDER BY hits DESC LIMIT 10;

SELECT if(status >= 400, 'error', toString(status)) AS s, s || '!' AS shouted FROM web.hits;

SELECT 1 AS a, a + 1 AS b, b * 2;

SELECT duration_ms / 1000 AS seconds, round(seconds, 1) AS rounded FROM web.hits ORDER BY rounded;

SELECT toStartOfHour(event_time) AS hour, uniqExact(user_id) AS users, countIf(status = 200) AS ok_hits, sumIf(duration_ms, status = 200) / ok_hits AS avg_ok_ms FROM web.hits GROUP BY hour ORDER BY hour;

SELECT argMax(url, event_time) AS last_url, argMin(url, event_time) AS first_url, anyLast(referer) FROM web.hits;

SELECT uniqState(user_id) AS state FROM web.hits;

SELECT uniqMerge(state) FROM (SELECT uniqState(user_id) AS state FROM web.hits);

SELECT quantile(0.9)(duration_ms) AS p90, quantiles(0.5, 0.99)(duration_ms) AS qs, topK(3)(url) FROM web.hits;

SELECT groupArray(url) AS urls, groupUniqArray(status) AS statuses, arrayStringConcat(urls, ', ') FROM web.hits;

SELECT parseDateTimeBestEffort('2024-01-02T03:04:05Z') AS ts, toDate(ts) AS day, toYYYYMM(day);

SELECT multiIf(duration_ms < 50, 'fast', duration_ms < 500, 'ok', 'slow') AS speed, count() FROM web.hits GROUP BY speed;

SELECT status == 200 AS ok, status != 200 AS failed FROM web.hits;

SELECT status >= 400 ? 'bad' : 'good' AS health FROM web.hits;

SELECT -duration_ms AS negated, -(duration_ms + 1), abs(-duration_ms), +duration_ms FROM web.hits;

SELECT duration_ms DIV 7 AS whole, duration_ms MOD 7 AS rest, duration_ms % 7 FROM web.hits;

SELECT url FROM web.hits ORDER BY event_time LIMIT 1, 5;

SELECT url FROM web.hits ORDER BY event_time LIMIT 5 OFFSET 1;

SELECT url FROM web.hits ORDER BY event_time DESC, url ASC NULLS FIRST LIMIT 1 WITH TIES;

SELECT user_id, url FROM web.hits ORDER BY event_time DESC LIMIT 1 BY user_id;

SELECT user_id, url FROM web.hits ORDER BY event_time DESC LIMIT 2 BY user_id LIMIT 10;

SELECT user_id, url FROM web.hits ORDER BY event_time LIMIT 1 OFFSET 1 BY user_id;

SELECT user_id, count() FROM web.hits GROUP BY user_id WITH TOTALS;

SELECT country, count() AS users FROM web.users GROUP BY country WITH TOTALS HAVING users > 0 ORDER BY country;

SELECT country, count() FROM web.users GROUP BY ROLLUP(country);

SELECT country, count() FROM web.users GROUP BY country WITH ROLLUP WITH TOTALS;

SELECT country, name, count() FROM web.users GROUP BY GROUPING SETS ((country), (name), ());

SELECT country, count() FROM web.users GROUP BY ALL ORDER BY ALL;

SELECT count() FROM web.users HAVING count() > 0;

SELECT DISTINCT country FROM web.users;

SELECT name FROM web.users ORDER BY score DESC, name ASC LIMIT 1;

SELECT name FROM web.users ORDER BY name COLLATE 'en';

-- ClickHouse clauses

SELECT url FROM web.hits WHERE status = 200 SETTINGS max_threads = 2;

SELECT url, status FROM web.hits FORMAT JSONEachRow;

SELECT 1 AS one SETTINGS max_threads = 1 FORMAT TabSeparated;

SELECT user_id, count() AS c FROM web.hits PREWHERE status = 200 WHERE duration_ms > 0 GROUP BY user_id ORDER BY c DESC LIMIT 1 BY user_id LIMIT 10 SETTINGS max_threads = 1 FORMAT TabSeparated;

SELECT url FROM web.hits PREWHERE status = 200 WHERE duration_ms > 100;

SELECT count() FROM web.hits SAMPLE 1 / 10;

SELECT count() FROM web.hits SAMPLE 0.5 OFFSET 0.5;

SELECT order_id, amount FROM web.orders FINAL WHERE amount > 10;

SELECT user_id, tag FROM web.hits ARRAY JOIN tags AS tag;

SELECT user_id, tag, num FROM web.hits ARRAY JOIN tags AS tag, arrayEnumerate(tags) AS num WHERE num = 1;

SELECT user_id, tags FROM web.hits LEFT ARRAY JOIN tags;

SELECT order_id, item FROM web.orders ARRAY JOIN items AS item ORDER BY order_id;

SELECT user_id, row_number() OVER (PARTITION BY user_id ORDER BY event_time) AS rn FROM web.hits QUALIFY rn = 1;

SELECT user_id, url FROM web.hits QUALIFY count() OVER (PARTITION BY user_id) > 1;

SELECT user_id, sum(duration_ms) OVER w AS running FROM web.hits WINDOW w AS (PARTITION BY user_id ORDER BY event_time ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW);

SELECT user_id, sum(duration_ms) OVER w AS total, max(duration_ms) OVER v AS longest FROM web.hits WINDOW w AS (PARTITION BY user_id), v AS ();

SELECT event_date, count() AS c FROM web.hits GROUP BY event_date ORDER BY event_date WITH FILL;

SELECT event_date, count() AS c FROM web.hits GROUP BY event_date ORDER BY event_date WITH FILL FROM toDate('2024-01-01') TO toDate('2024-01-10') STEP 1;

SELECT toDate(event_time) AS d, count() AS c FROM web.hits GROUP BY d ORDER BY d WITH FILL STEP INTERVAL 1 DAY INTERPOLATE (c AS c);

SELECT number AS n, n * 10 AS v FROM numbers(3) ORDER BY n WITH FILL TO 6 STALENESS 2 INTERPOLATE;

SELECT url FROM web.hits INTO OUTFILE 'urls.tsv';
-- parse only: it writes a file

SELECT url FROM web.hits INTO OUTFILE 'urls.tsv.gz' APPEND COMPRESSION 'gzip' LEVEL 3 FORMAT TSV;
-- parse only: it writes a file

SELECT url FROM web.hits INTO OUTFILE 'urls.csv' AND STDOUT FORMAT CSV SETTINGS max_threads = 1;
-- parse only: it writes a file

-- Casts, types and literals

SELECT CAST(status AS String) AS code, CAST('5' AS UInt8) + 1, toTypeName(point) FROM web.hits;

SELECT status::String AS code, '42'::UInt64 + 1, duration_ms::Nullable(Float64)::String FROM web.hits;

SELECT CAST(point AS Tuple(x Float64, y Float64)) AS named FROM web.hits;

SELECT CAST(tags AS Array(LowCardinality(String))) AS t, CAST(status, 'UInt32') AS s FROM web.hits;

SELECT CAST((1, 'a') AS Tuple(key UInt8, value String)) AS kv, CAST([] AS Array(Tuple(array Array(UInt8), date Date)));

SELECT '{"a": true}'::JSON(a Bool) AS j, j.a;

SELECT CAST('{"a": {"b": 1}, "c": 2}' AS JSON(a.b UInt32, max_dynamic_paths = 10, SKIP c, SKIP REGEXP '^d')) AS j;

SELECT '1'::Dynamic(max_types = 3) AS d, 1::Variant(String, UInt64) AS v;

SELECT (1,) AS single, (1, 'a').2 AS second, tuple(1, 2).1;

SELECT nan AS not_a_number, inf, -inf, isNaN(nan), isInfinite(-inf);

SELECT duration_ms FROM web.hits WHERE duration_ms < inf;

SELECT [1, 2][1], [] AS empty, [[1], [2, 3]] AS nested, map('a', 1)['a'];

SELECT array(1, 2) AS a, has(a, 1), hasAny(a, [1, 5]);

SELECT toDate('2024-01-01') + INTERVAL 1 DAY, now() - INTERVAL '1 hour', INTERVAL 2 WEEK;

SELECT event_time - INTERVAL duration_ms SECOND AS started FROM web.hits;

SELECT 'It''s', 'a\'b', 0x1F, 1e3, 1.5e-3, -0.5, 0b101;

-- Dates and times against string literals

SELECT url FROM web.hits WHERE event_date >= '2024-01-02';

SELECT count() FROM web.hits WHERE event_time BETWEEN '2024-01-01 00:00:00' AND '2024-01-31 23:59:59' AND event_date != '2024-01-03';

-- Functions ClickHouse has

SELECT multiMatchAny(url, ['example', 'search']) AS matched, multiSearchAllPositions(url, ['a', 'b']) AS positions FROM web.hits;

SELECT isConstant(1), isConstant(status) FROM web.hits;

SELECT JSONAllPathsWithTypes(payload) AS paths, JSONDynamicPaths(payload) FROM web.events;

SELECT formatDateTime(event_time, '%Y-%m-%d') AS d, dateDiff('second', event_time, now()) AS age_s FROM web.hits;

SELECT domain(url) AS host, path(url), extractURLParameter(url, 'utm_source') FROM web.hits;

SELECT cityHash64(url) % 16 AS shard, sipHash64(user_id) FROM web.hits;

SELECT replaceRegexpAll(url, '^https?://', '') AS bare, match(url, 'example') AS ours FROM web.hits;

SELECT lower(name), upper(country), concat(name, ' (', country, ')') AS label FROM web.users;

SELECT ifNull(nullIf(referer, ''), 'direct') AS source, count() FROM web.hits GROUP BY source;

SELECT arrayJoin(tags) AS tag, count() FROM web.hits GROUP BY tag ORDER BY count() DESC;

SELECT greatest(score, 4), least(score, 4), floor(score), toUInt8(score) FROM web.users;

SELECT order_id - lagInFrame(order_id) OVER (ORDER BY order_id) AS step FROM (SELECT order_id FROM web.orders ORDER BY order_id);

SELECT user_id, groupArray(amount) AS amounts, arraySum(amounts) AS total FROM web.orders GROUP BY user_id;

SELECT arraySort(x -> -x, [3, 1, 2]) AS descending, arrayMap(x -> x * 2, [1, 2]) AS doubled, arrayMap((x, y) -> x + y, [1], [2]);

SELECT arrayFilter(t -> t != 'old', tags) AS fresh, arrayExists(t -> t = 'sale', tags) AS on_sale FROM web.hits;

SELECT tags[1] AS first_tag, tags[length(tags)] AS last_tag FROM web.hits;

SELECT point.1 AS x, point.2 AS y, tupleElement(point, 1) FROM web.hits;

SELECT countIfOrNull(amount > 10), sumArray(items), avgOrDefaultIf(amount, amount > 0), COUNT(), SUM(amount) FROM web.orders;

SELECT position(url, 'example'), locate('example', url) FROM web.hits;

SELECT toDATE(event_time) FROM web.hits;
-- lenient: the typed function table takes its names in any letter case

SELECT no_such_function(url) FROM web.hits;

SELECT sumif(duration_ms, status = 200) FROM web.hits;

-- Column transformers

SELECT * EXCEPT (referer, point) FROM web.hits;

SELECT h.* EXCEPT url FROM web.hits AS h;

SELECT * EXCEPT STRICT (referer) REPLACE (duration_ms * 2 AS duration_ms) FROM web.hits;

SELECT * REPLACE url || '?' AS url FROM web.hits;

SELECT * APPLY(toString) FROM web.users;

SELECT * APPLY toString FROM web.users;

SELECT COLUMNS('^event') FROM web.hits;

SELECT COLUMNS('^(user_id|score)$') APPLY(max) FROM web.users;

SELECT COLUMNS(user_id, score) APPLY(x -> toString(x)) FROM web.users;

SELECT u.* APPLY(any) FROM web.users AS u;

-- Joins

SELECT o.order_id, u.name FROM web.orders AS o FINAL INNER JOIN web.users AS u ON o.user_id = u.user_id;

SELECT h.url, u.name, u.country FROM web.hits AS h ANY LEFT JOIN web.users AS u ON h.user_id = u.user_id;

SELECT u.name, sum(o.amount) AS spent FROM web.users AS u INNER JOIN web.orders AS o ON u.user_id = o.user_id GROUP BY u.name ORDER BY spent DESC;

SELECT h.url FROM web.hits AS h LEFT SEMI JOIN web.users AS u ON h.user_id = u.user_id;

SELECT h.url FROM web.hits AS h SEMI LEFT JOIN web.users AS u ON h.user_id = u.user_id;

SELECT h.url FROM web.hits AS h LEFT ANTI JOIN web.orders AS o ON h.user_id = o.user_id;

SELECT u.name FROM web.users AS u RIGHT SEMI JOIN web.orders AS o ON u.user_id = o.user_id;

SELECT h.url, u.name FROM web.hits AS h LEFT ANY JOIN web.users AS u USING (user_id);

SELECT url, name FROM web.hits ANY JOIN web.users USING user_id;

SELECT url, name, amount FROM web.hits JOIN web.users USING user_id JOIN web.orders USING user_id;

SELECT h.url, u.name FROM web.hits AS h GLOBAL ANY LEFT JOIN web.users AS u ON h.user_id = u.user_id;

SELECT h.url, o.amount FROM web.hits AS h ASOF LEFT JOIN web.orders AS o ON h.user_id = o.user_id AND h.event_time >= o.created;

SELECT url, amount FROM web.hits ASOF JOIN web.orders USING (user_id, event_time);
-- lenient: the check does not hold USING columns against each side

SELECT u.name, o.amount FROM web.users AS u FULL ALL OUTER JOIN web.orders AS o ON u.user_id = o.user_id;

SELECT u.name, o.amount FROM web.users AS u ALL INNER JOIN web.orders AS o ON u.user_id = o.user_id;

SELECT u.name, h.url FROM web.users AS u CROSS JOIN web.hits AS h;

SELECT u.name, h.url FROM web.users AS u GLOBAL CROSS JOIN web.hits AS h;

SELECT u.name, h.url FROM web.users AS u PASTE JOIN web.hits AS h;

SELECT u.name, h.url FROM web.users AS u, web.hits AS h WHERE u.user_id = h.user_id;

SELECT u.name FROM web.users AS u JOIN web.orders AS o ON (u.user_id = o.user_id) WHERE o.amount > 10 OR u.score > 4;

SELECT a, c FROM (SELECT 1 AS a, 2 AS b) AS x JOIN (SELECT 1 AS a, 3 AS c) AS y USING a;

SELECT x.user_id, y.total FROM (SELECT user_id FROM web.users) AS x LEFT JOIN (SELECT user_id, sum(amount) AS total FROM web.orders GROUP BY user_id) AS y USING (user_id);

SELECT u.name FROM web.users AS u JOIN web.ghost AS g ON u.user_id = g.user_id;

-- Subqueries, IN and set operations

SELECT user_id, total FROM (SELECT user_id, sum(amount) AS total FROM web.orders GROUP BY user_id) WHERE total > 50;

SELECT s.x FROM (SELECT number AS x FROM numbers(3)) AS s;

SELECT name FROM web.users WHERE user_id IN (SELECT user_id FROM web.orders WHERE amount > 20);

SELECT url FROM web.hits WHERE user_id GLOBAL IN (SELECT user_id FROM web.users);

SELECT url FROM web.hits WHERE user_id GLOBAL NOT IN (SELECT user_id FROM web.orders) AND status NOT IN (500, 503);

SELECT url FROM web.hits WHERE user_id IN web.users;

SELECT url FROM web.hits WHERE (user_id, status) IN (SELECT user_id, 200 FROM web.users) AND status IN (200) AND status IN tuple(200, 404);

SELECT count() FROM web.users WHERE EXISTS (SELECT 1 FROM web.orders WHERE amount > 0);

SELECT country FROM web.users UNION ALL SELECT 'XX';

SELECT a FROM (SELECT 1 AS a UNION ALL SELECT 2) WHERE a > 1;

SELECT user_id, url FROM (SELECT user_id, url FROM web.hits UNION ALL SELECT user_id, 'none' FROM web.users) ORDER BY user_id;

SELECT user_id FROM web.hits UNION DISTINCT SELECT user_id FROM web.users EXCEPT SELECT user_id FROM web.orders;

SELECT user_id FROM web.users INTERSECT SELECT user_id FROM web.orders;

SELECT user_id FROM web.users UNION ALL (SELECT user_id FROM web.orders UNION ALL SELECT user_id FROM web.hits);

(SELECT user_id FROM web.users) UNION ALL (SELECT user_id FROM web.orders);

SELECT user_id FROM web.users UNION ALL (SELECT user_id FROM web.orders UNION ALL SELECT ghost FROM web.hits);

SELECT url FROM web.hits UNION ALL SELECT nosuch FROM web.users;

SELECT b FROM (SELECT 1 AS a UNION ALL SELECT 2 AS b);

-- WITH

WITH 10 AS threshold SELECT user_id, duration_ms FROM web.hits WHERE duration_ms > threshold;

WITH toDate('2024-01-01') AS since, now() AS until SELECT count() FROM web.hits WHERE event_date >= since AND event_time < until;

WITH (SELECT max(duration_ms) FROM web.hits) AS longest SELECT url, duration_ms / longest AS share FROM web.hits ORDER BY share DESC;

WITH x -> x * 2 AS double SELECT double(duration_ms) FROM web.hits;

WITH recent AS (SELECT user_id, url FROM web.hits WHERE event_date >= '2024-01-01') SELECT user_id, count() FROM recent GROUP BY user_id;

WITH 5 AS top, ranked AS (SELECT user_id, count() AS c FROM web.hits GROUP BY user_id) SELECT user_id, c FROM ranked WHERE c > top ORDER BY c DESC LIMIT 5;

WITH both AS (SELECT user_id FROM web.users UNION ALL SELECT user_id FROM web.orders) SELECT user_id, count() FROM both GROUP BY user_id;

-- Table functions

SELECT number % 3 AS bucket, count() FROM numbers(100) GROUP BY bucket;

SELECT n.number FROM numbers(5) AS n WHERE n.number > 2;

SELECT a, b FROM generateRandom('a UInt8, b String', 1, 10, 2) LIMIT 3;

SELECT g.a FROM generateRandom('a UInt8') AS g LIMIT 1;

SELECT a FROM values('a UInt8', 1, 2);

SELECT c1, c2 FROM values((1, 'x'), (2, 'y'));

SELECT a FROM url('http://127.0.0.1:1/data.csv', CSV, 'a UInt8') WHERE a > 1;

SELECT dummy FROM remote('127.0.0.1:1', system.one);
-- parse only: ClickHouse reads the remote table's columns over the network

SELECT generate_series FROM generate_series(1, 3);

SELECT nosuch FROM numbers(3);

SELECT * FROM nosuch_table_function(1);

-- Nested, Tuple, Map and JSON sub-columns

SELECT n.names, n.values FROM web.events;

SELECT e.n.names, length(e.n.values) FROM web.events AS e ORDER BY n.names;

SELECT id, name FROM web.events ARRAY JOIN n.names AS name WHERE has(n.values, 1);

SELECT arrayJoin(n.names) AS name FROM web.events;

SELECT pos.x, pos.y, attrs.keys, attrs.values, attrs['k'] FROM web.events;

SELECT tags.size0 FROM web.hits;

SELECT payload.a.b, payload.a.c FROM web.events WHERE payload.a.b = 1;

SELECT payload.a.b.:Int64 + 1 AS b, payload.a.c.:String FROM web.events;

SELECT payload.a.b.:`Nullable(Int64)` AS b FROM web.events;

SELECT payload.^a AS sub FROM web.events;

SELECT payload.arr[].x AS xs, payload.arr[] FROM web.events;

SELECT e.payload.a.b FROM web.events AS e;

SELECT web.events.payload.a.b FROM web.events;

SELECT dynamicType(payload.flag), payload.flag.:Bool FROM web.events;

SELECT id FROM web.events ORDER BY payload.a.b.:Int64;

SELECT n.nosuch FROM web.events;

SELECT id.x FROM web.events;

-- Keywords as names

SELECT x.key, x.value, x.type, x.name, x.format FROM (SELECT 1 AS key, 2 AS value, 3 AS type, 4 AS name, 5 AS format) AS x;

SELECT interval, exists, columns, array FROM (SELECT 1 AS interval, 2 AS exists, 3 AS columns, [4] AS array);

SELECT date, timestamp FROM (SELECT today() AS date, now() AS timestamp) WHERE date > '2020-01-01' ORDER BY timestamp DESC;

SELECT left(url, 5), right(url, 3), replace(url, 'a', 'b') FROM web.hits;

SELECT count() AS count, sum(duration_ms) AS sum, min(status) AS min FROM web.hits;

SELECT 1 AS `select`, 2 AS "from", 3 AS index, 4 AS key;

SELECT h.url FROM web.hits AS h FINAL;
-- lenient: the check does not know that FINAL needs a MergeTree that replaces rows

SELECT url FROM web.hits final;
-- lenient: the check does not know that FINAL needs a MergeTree that replaces rows

-- Unknown tables and columns

SELECT nosuch FROM web.hits;

SELECT url, missing_column + 1 FROM web.hits;

SELECT h.nope FROM web.hits AS h;

SELECT count() FROM web.ghost;

SELECT count() FROM ghost_db.hits;
-- lenient: a table of a database the catalog lacks is looked for in every database

SELECT x + 1 AS x FROM web.hits;

SELECT name, spent FROM web.users;

SELECT count() FROM web.hits WHERE nosuch = 1;
-- lenient: an unqualified name in WHERE is not checked, only qualified ones
