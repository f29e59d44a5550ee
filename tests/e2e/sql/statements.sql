-- Real ClickHouse statements over the tables of schema.sql, in the forms
-- ClickHouse users write: one statement a block, blocks separated by an
-- empty line. Every one must inspect without a parse diagnostic; those the
-- test server (18.16) can run must get the same verdict from inspect-sql
-- (accepted, or an unknown table or column) as from the server.
-- Markers, as comment lines inside a block:
--   -- server: newer <why>   syntax the 18.16 server does not know yet
--   -- lenient: <why>        the check is known to accept what the server refuses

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

SELECT -duration_ms AS negated, -(duration_ms + 1), abs(-duration_ms) FROM web.hits;

SELECT arraySort(x -> -x, [3, 1, 2]) AS descending, arrayMap(x -> x * 2, [1, 2]) AS doubled;

SELECT arrayFilter(t -> t != 'old', tags) AS fresh, arrayExists(t -> t = 'sale', tags) AS on_sale FROM web.hits;

SELECT tags[1] AS first_tag, tags[length(tags)] AS last_tag FROM web.hits;

SELECT point.1 AS x, point.2 AS y, tupleElement(point, 1) FROM web.hits;

SELECT (1, 'a').2 AS second, tuple(1, 2).1;

SELECT CAST(status AS String) AS code, CAST('5' AS UInt8) + 1, toTypeName(point) FROM web.hits;

SELECT status::String AS code, '42'::UInt64 + 1, duration_ms::Nullable(Float64)::String FROM web.hits;
-- server: newer the :: cast operator came after 18.16

SELECT CAST(point AS Tuple(x Float64, y Float64)) AS named FROM web.hits;

SELECT (1,) AS single;
-- server: newer the one-element tuple literal came after 18.16

WITH 10 AS threshold SELECT user_id, duration_ms FROM web.hits WHERE duration_ms > threshold;

WITH toDate('2024-01-01') AS since, now() AS until SELECT count() FROM web.hits WHERE event_date >= since AND event_time < until;

WITH (SELECT max(duration_ms) FROM web.hits) AS longest SELECT url, duration_ms / longest AS share FROM web.hits ORDER BY share DESC;

WITH x -> x * 2 AS double SELECT double(duration_ms) FROM web.hits;
-- server: newer lambdas bound by WITH came after 18.16

WITH recent AS (SELECT user_id, url FROM web.hits WHERE event_date >= '2024-01-01') SELECT user_id, count() FROM recent GROUP BY user_id;
-- server: newer common table expressions came after 18.16

WITH 5 AS top, ranked AS (SELECT user_id, count() AS c FROM web.hits GROUP BY user_id) SELECT user_id, c FROM ranked WHERE c > top ORDER BY c DESC LIMIT 5;
-- server: newer common table expressions came after 18.16

SELECT * EXCEPT (referer, point) FROM web.hits;
-- server: newer column transformers came after 18.16

SELECT h.* EXCEPT url FROM web.hits AS h;
-- server: newer column transformers came after 18.16

SELECT COLUMNS('^event') FROM web.hits;
-- server: newer column matchers came after 18.16

SELECT url FROM web.hits ORDER BY event_time LIMIT 1, 5;

SELECT url FROM web.hits ORDER BY event_time LIMIT 5 OFFSET 1;

SELECT user_id, url FROM web.hits ORDER BY event_time DESC LIMIT 1 BY user_id;

SELECT user_id, url FROM web.hits ORDER BY event_time DESC LIMIT 2 BY user_id LIMIT 10;

SELECT user_id, tag FROM web.hits ARRAY JOIN tags AS tag;

SELECT user_id, tag, num FROM web.hits ARRAY JOIN tags AS tag, arrayEnumerate(tags) AS num WHERE num = 1;

SELECT user_id, tags FROM web.hits LEFT ARRAY JOIN tags;

SELECT order_id, item FROM web.orders ARRAY JOIN items AS item ORDER BY order_id;

SELECT order_id, amount FROM web.orders FINAL WHERE amount > 10;

SELECT o.order_id, u.name FROM web.orders AS o FINAL INNER JOIN web.users AS u ON o.user_id = u.user_id;

SELECT count() FROM web.hits SAMPLE 1 / 10;

SELECT count() FROM web.hits SAMPLE 0.5 OFFSET 0.5;

SELECT url FROM web.hits PREWHERE status = 200 WHERE duration_ms > 100;

SELECT user_id, count() FROM web.hits GROUP BY user_id WITH TOTALS;

SELECT country, count() AS users FROM web.users GROUP BY country WITH TOTALS HAVING users > 0 ORDER BY country;

SELECT url FROM web.hits WHERE status = 200 SETTINGS max_threads = 2;

SELECT url, status FROM web.hits FORMAT JSONEachRow;

SELECT user_id, count() AS c FROM web.hits PREWHERE status = 200 WHERE duration_ms > 0 GROUP BY user_id ORDER BY c DESC LIMIT 1 BY user_id LIMIT 10 SETTINGS max_threads = 1 FORMAT TabSeparated;

SELECT h.url, u.name, u.country FROM web.hits AS h ANY LEFT JOIN web.users AS u ON h.user_id = u.user_id;

SELECT u.name, sum(o.amount) AS spent FROM web.users AS u INNER JOIN web.orders AS o ON u.user_id = o.user_id GROUP BY u.name ORDER BY spent DESC;

SELECT user_id, total FROM (SELECT user_id, sum(amount) AS total FROM web.orders GROUP BY user_id) WHERE total > 50;

SELECT name FROM web.users WHERE user_id IN (SELECT user_id FROM web.orders WHERE amount > 20);

SELECT toStartOfDay(event_time) AS day, countIf(status = 200) AS good, countIf(status >= 400) AS bad, bad / (good + bad) AS error_rate FROM web.hits GROUP BY day ORDER BY day;

SELECT formatDateTime(event_time, '%Y-%m-%d') AS d, dateDiff('second', event_time, now()) AS age_s FROM web.hits;

SELECT domain(url) AS host, path(url), extractURLParameter(url, 'utm_source') FROM web.hits;

SELECT cityHash64(url) % 16 AS shard, sipHash64(user_id) FROM web.hits;

SELECT replaceRegexpAll(url, '^https?://', '') AS bare, match(url, 'example') AS ours FROM web.hits;

SELECT lower(name), upper(country), concat(name, ' (', country, ')') AS label FROM web.users;

SELECT ifNull(nullIf(referer, ''), 'direct') AS source, count() FROM web.hits GROUP BY source;

SELECT arrayJoin(tags) AS tag, count() FROM web.hits GROUP BY tag ORDER BY count() DESC;

SELECT greatest(score, 4), least(score, 4), floor(score), toUInt8(score) FROM web.users;

SELECT runningDifference(order_id) FROM (SELECT order_id FROM web.orders ORDER BY order_id);

SELECT user_id, groupArray(amount) AS amounts, arraySum(amounts) AS total FROM web.orders GROUP BY user_id;

SELECT name FROM web.users ORDER BY score DESC, name ASC LIMIT 1;

SELECT DISTINCT country FROM web.users;

SELECT country FROM web.users UNION ALL SELECT 'XX';

SELECT nosuch FROM web.hits;

SELECT url, missing_column + 1 FROM web.hits;

SELECT h.nope FROM web.hits AS h;

SELECT count() FROM web.ghost;

SELECT u.name FROM web.users AS u JOIN web.ghost AS g ON u.user_id = g.user_id;

SELECT x + 1 AS x FROM web.hits;

SELECT name, spent FROM web.users;

SELECT count() FROM web.hits WHERE nosuch = 1;
-- lenient: an unqualified name in WHERE is not checked, only qualified ones
