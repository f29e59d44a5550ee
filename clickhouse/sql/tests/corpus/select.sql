-- Real ClickHouse SELECT statements, one per block (blocks are separated by
-- an empty line). Every one must parse without an error node.

SELECT 1;

SELECT count() FROM events;

SELECT count(*) FROM analytics.events;

SELECT user_id, count() AS hits FROM events GROUP BY user_id ORDER BY hits DESC LIMIT 10;

SELECT toDate(event_time) AS day, uniqExact(user_id) AS users FROM events GROUP BY day ORDER BY day;

SELECT toStartOfHour(ts) AS hour, avg(duration_ms) AS avg_ms FROM requests WHERE status = 200 GROUP BY hour ORDER BY hour;

SELECT DISTINCT country FROM visits;

SELECT * FROM orders WHERE created_at >= '2024-01-01' AND created_at < '2024-02-01';

SELECT id, name FROM users WHERE name LIKE 'A%' ORDER BY name ASC;

SELECT id FROM users WHERE email ILIKE '%@example.com';

SELECT id FROM users WHERE deleted_at IS NULL;

SELECT id FROM users WHERE deleted_at IS NOT NULL;

SELECT id FROM t WHERE x BETWEEN 1 AND 10;

SELECT id FROM t WHERE x NOT BETWEEN 1 AND 10;

SELECT id FROM t WHERE status IN ('new', 'open', 'pending');

SELECT id FROM t WHERE status NOT IN ('closed', 'rejected');

SELECT id FROM t WHERE user_id IN (SELECT user_id FROM banned_users);

SELECT id FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.id = t.user_id);

SELECT a + b * c - d / e AS v FROM numbers_table;

SELECT number % 3 AS bucket, count() FROM numbers(100) GROUP BY bucket;

SELECT number FROM system.numbers LIMIT 5;

SELECT * FROM numbers(10) WHERE number > 5;

SELECT name, value FROM system.settings WHERE changed = 1;

SELECT database, name, engine FROM system.tables WHERE database = 'default' ORDER BY name;

SELECT table, sum(bytes_on_disk) AS size FROM system.parts WHERE active GROUP BY table ORDER BY size DESC;

SELECT query, query_duration_ms FROM system.query_log WHERE type = 'QueryFinish' ORDER BY query_duration_ms DESC LIMIT 20;

SELECT o.id, c.name FROM orders AS o INNER JOIN customers AS c ON o.customer_id = c.id;

SELECT o.id, c.name FROM orders o JOIN customers c ON o.customer_id = c.id;

SELECT o.id, c.name FROM orders AS o LEFT JOIN customers AS c ON o.customer_id = c.id WHERE c.id IS NULL;

SELECT o.id, c.name FROM orders AS o LEFT OUTER JOIN customers AS c ON o.customer_id = c.id;

SELECT o.id, c.name FROM orders AS o RIGHT JOIN customers AS c ON o.customer_id = c.id;

SELECT o.id, c.name FROM orders AS o FULL OUTER JOIN customers AS c ON o.customer_id = c.id;

SELECT a.x, b.y FROM a CROSS JOIN b;

SELECT e.id, u.name, c.title FROM events e JOIN users u ON e.user_id = u.id JOIN campaigns c ON e.campaign_id = c.id;

SELECT l.id, r.value FROM left_table AS l ANY LEFT JOIN right_table AS r ON l.id = r.id;

SELECT l.id, r.value FROM left_table AS l ALL INNER JOIN right_table AS r ON l.id = r.id;

SELECT l.id FROM left_table AS l LEFT SEMI JOIN right_table AS r ON l.id = r.id;

SELECT l.id FROM left_table AS l LEFT ANTI JOIN right_table AS r ON l.id = r.id;

SELECT t.symbol, q.price FROM trades AS t ASOF LEFT JOIN quotes AS q ON t.symbol = q.symbol AND t.ts >= q.ts;

SELECT l.id, r.value FROM dist_left AS l GLOBAL INNER JOIN dist_right AS r ON l.id = r.id;

SELECT a.id, b.id FROM a JOIN b USING (id);

SELECT a.id FROM a INNER JOIN b ON a.id = b.id AND a.day = b.day;

SELECT u.id, s.total FROM users AS u LEFT JOIN (SELECT user_id, sum(amount) AS total FROM payments GROUP BY user_id) AS s ON u.id = s.user_id;

SELECT * FROM (SELECT number AS n FROM numbers(5)) WHERE n > 2;

SELECT * FROM (SELECT number AS n FROM numbers(5)) AS sub WHERE sub.n > 2;

SELECT max(total) FROM (SELECT user_id, sum(amount) AS total FROM payments GROUP BY user_id);

SELECT id, (SELECT max(price) FROM products) AS max_price FROM orders;

WITH recent AS (SELECT * FROM events WHERE event_time > now() - INTERVAL 1 DAY) SELECT count() FROM recent;

WITH a AS (SELECT 1 AS x), b AS (SELECT 2 AS y) SELECT a.x, b.y FROM a CROSS JOIN b;

WITH totals AS (SELECT user_id, sum(amount) AS total FROM payments GROUP BY user_id) SELECT user_id FROM totals WHERE total > 100 ORDER BY total DESC;

WITH top_users AS (SELECT user_id FROM events GROUP BY user_id ORDER BY count() DESC LIMIT 100) SELECT e.* FROM events AS e JOIN top_users AS t ON e.user_id = t.user_id;

SELECT user_id, row_number() OVER (PARTITION BY user_id ORDER BY ts) AS rn FROM events;

SELECT user_id, ts, lagInFrame(ts) OVER (PARTITION BY user_id ORDER BY ts) AS prev_ts FROM events;

SELECT day, sum(revenue) OVER (ORDER BY day ROWS BETWEEN 6 PRECEDING AND CURRENT ROW) AS rolling FROM daily_revenue;

SELECT day, sum(revenue) OVER (ORDER BY day ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS cumulative FROM daily_revenue;

SELECT id, rank() OVER (ORDER BY score DESC) AS r, dense_rank() OVER (ORDER BY score DESC) AS dr FROM players;

SELECT id, avg(score) OVER (PARTITION BY team) AS team_avg FROM players;

SELECT id, first_value(score) OVER (PARTITION BY team ORDER BY ts) AS first_score FROM players;

SELECT id, sum(x) OVER w AS s FROM t WINDOW w AS (PARTITION BY g ORDER BY id);

SELECT arrayJoin([1, 2, 3]) AS x;

SELECT [1, 2, 3] AS arr, length(arr) AS len;

SELECT arrayMap(x -> x * 2, [1, 2, 3]) AS doubled;

SELECT arrayFilter(x -> x > 1, [1, 2, 3]) AS filtered;

SELECT arrayMap((x, y) -> x + y, [1, 2], [3, 4]) AS sums;

SELECT arrayExists(t -> t = 'urgent', tags) AS is_urgent FROM tickets;

SELECT has(tags, 'sale') AS on_sale FROM products;

SELECT arrayStringConcat(groupArray(name), ', ') AS names FROM users;

SELECT groupArray(10)(name) FROM users;

SELECT groupUniqArray(country) FROM visits;

SELECT tags[1] AS first_tag FROM articles;

SELECT arraySlice(tags, 1, 2) FROM articles;

SELECT quantile(0.95)(duration_ms) AS p95 FROM requests;

SELECT quantiles(0.5, 0.9, 0.99)(duration_ms) AS qs FROM requests;

SELECT topK(10)(url) FROM hits;

SELECT uniq(user_id), uniqCombined(user_id), uniqHLL12(user_id) FROM events;

SELECT sumIf(amount, status = 'paid') AS paid, countIf(status = 'refunded') AS refunds FROM payments;

SELECT avgIf(duration_ms, status = 200) FROM requests;

SELECT argMax(price, ts) AS last_price FROM quotes GROUP BY symbol;

SELECT symbol, argMin(price, ts) AS first_price, max(price) AS high, min(price) AS low FROM quotes GROUP BY symbol;

SELECT any(name) FROM users GROUP BY country;

SELECT anyLast(status) FROM orders GROUP BY customer_id;

SELECT sumMap(keys, values) FROM metrics;

SELECT if(amount > 100, 'big', 'small') AS size FROM orders;

SELECT multiIf(score >= 90, 'A', score >= 80, 'B', 'C') AS grade FROM exams;

SELECT CASE WHEN score >= 90 THEN 'A' WHEN score >= 80 THEN 'B' ELSE 'C' END AS grade FROM exams;

SELECT CASE status WHEN 1 THEN 'active' WHEN 2 THEN 'blocked' ELSE 'unknown' END FROM users;

SELECT coalesce(nickname, name, 'anonymous') FROM users;

SELECT ifNull(discount, 0) FROM orders;

SELECT nullIf(code, '') FROM items;

SELECT CAST(id AS String) FROM users;

SELECT CAST(price AS Decimal(18, 4)) FROM products;

SELECT CAST(x AS Nullable(String)) FROM t;

SELECT CAST(ts AS DateTime64(3)) FROM t;

SELECT CAST(ids AS Array(UInt64)) FROM t;

SELECT CAST(m AS Map(String, UInt64)) FROM t;

SELECT CAST(x AS LowCardinality(String)) FROM t;

SELECT CAST('1', 'UInt8');

SELECT toUInt64(id), toString(id), toFloat64(price) FROM products;

SELECT toDateTime('2024-01-01 00:00:00', 'UTC');

SELECT toDate('2024-03-01') - toDate('2024-02-01') AS days;

SELECT dateDiff('day', created_at, updated_at) FROM tickets;

SELECT formatDateTime(now(), '%Y-%m-%d') AS today_text;

SELECT toYYYYMM(event_date) AS month, count() FROM events GROUP BY month;

SELECT now() - INTERVAL 7 DAY;

SELECT toStartOfInterval(ts, INTERVAL 5 MINUTE) AS bucket, count() FROM events GROUP BY bucket ORDER BY bucket;

SELECT date_add(DAY, 1, today());

SELECT today(), yesterday(), now64(3);

SELECT lower(name), upper(name), length(name), substring(name, 1, 3) FROM users;

SELECT concat(first_name, ' ', last_name) AS full_name FROM users;

SELECT replaceAll(url, 'http://', 'https://') FROM links;

SELECT extract(url, '^https?://([^/]+)') AS host FROM links;

SELECT splitByChar(',', csv_field) FROM raw_rows;

SELECT position(haystack, 'needle') FROM texts;

SELECT match(email, '^[a-z]+@') FROM users;

SELECT JSONExtractString(payload, 'user', 'name') FROM raw_events;

SELECT JSONExtractInt(payload, 'count') AS c FROM raw_events WHERE JSONHas(payload, 'count');

SELECT visitParamExtractString(params, 'utm_source') FROM hits;

SELECT cityHash64(user_id) % 10 AS shard FROM users;

SELECT sipHash64(email), MD5(email) FROM users;

SELECT round(avg(price), 2), floor(x), ceil(y) FROM products;

SELECT greatest(a, b), least(a, b) FROM pairs;

SELECT tuple(1, 'a') AS t;

SELECT (1, 'a') AS t;

SELECT map('a', 1, 'b', 2) AS m;

SELECT m['a'] FROM (SELECT map('a', 1) AS m);

SELECT toTypeName(x) FROM t;

SELECT id FROM t ORDER BY ts DESC NULLS LAST;

SELECT id FROM t ORDER BY a ASC, b DESC LIMIT 10 OFFSET 20;

SELECT country, count() AS c FROM visits GROUP BY country HAVING c > 100 ORDER BY c DESC;

SELECT country, city, count() FROM visits GROUP BY country, city;

SELECT id FROM a UNION ALL SELECT id FROM b;

SELECT id FROM a UNION DISTINCT SELECT id FROM b;

SELECT id FROM a EXCEPT SELECT id FROM b;

SELECT id FROM a INTERSECT SELECT id FROM b;

SELECT * FROM remote('127.0.0.1', default.events) LIMIT 1;

SELECT * FROM url('http://127.0.0.1/data.csv', CSV, 'a String, b UInt64');

SELECT * FROM file('data.tsv', TSV, 'id UInt64, name String');

SELECT * FROM generateRandom('a UInt8, b String', 1, 10, 2) LIMIT 3;

SELECT * FROM values('x UInt8, y String', (1, 'a'), (2, 'b'));

SELECT number FROM numbers(0, 10);

SELECT `user id`, `weird``name` FROM `my table`;

SELECT "quoted column" FROM "quoted table";

SELECT `order`.id FROM `order`;

SELECT d.`ключ` FROM данные AS d;

SELECT 'it''s' AS s1, 'line\nbreak' AS s2, 'back\\slash' AS s3, 'quote\'s' AS s4;

SELECT -1, +2, 1.5, 1e10, 0x1F, 'text', NULL, true, false;

SELECT 1 = 1, 1 != 2, 1 <> 2, 1 < 2, 2 > 1, 1 <= 1, 2 >= 2;

SELECT NOT (a AND b) OR c FROM flags;

SELECT a || b FROM strings;

SELECT count() FROM events WHERE event_date = today() AND event_type = 'click';

SELECT user_id, sum(amount) AS total FROM payments WHERE ts >= now() - INTERVAL 30 DAY GROUP BY user_id HAVING total > 1000 ORDER BY total DESC LIMIT 50;

SELECT toStartOfDay(ts) AS d, countIf(event = 'view') AS views, countIf(event = 'buy') AS buys, buys / views AS conversion FROM funnel GROUP BY d ORDER BY d;

SELECT e.user_id, groupArray(e.event) AS path FROM (SELECT user_id, event FROM events ORDER BY ts) AS e GROUP BY e.user_id;

SELECT user_id FROM events GROUP BY user_id HAVING countIf(event = 'signup') > 0 AND countIf(event = 'purchase') = 0;

SELECT id, JSONExtract(payload, 'Array(String)') AS items FROM raw_events;

SELECT bitAnd(flags, 4) != 0 AS has_flag FROM items;

SELECT runningDifference(value) FROM metrics;

SELECT neighbor(value, -1) FROM metrics;

SELECT exp(1), log(10), sqrt(16), pow(2, 10);

SELECT intDiv(total, 100) AS hundreds FROM sums;

SELECT toDecimal64(price, 2) * quantity AS line_total FROM order_items;

SELECT dictGet('geo', 'country', toUInt64(region_id)) FROM regions;

SELECT sum(number) FROM numbers(1000000);

SELECT count() FROM (SELECT DISTINCT user_id FROM events);

SELECT DISTINCT ON (user_id) user_id, ts FROM events ORDER BY user_id, ts DESC;

SELECT point.1 AS x, point.2 AS y, tupleElement(point, 1) FROM places;

SELECT (1, 'a').2, tuple(1, 2).1, f(x).1 FROM t;

SELECT (1,) AS single;

SELECT CAST(p AS Tuple(name String, age UInt8, date Date)) FROM people;

SELECT status >= 400 ? 'error' : 'ok' AS health FROM hits;

SELECT a ? b : c ? d : e FROM t;

SELECT status == 200, status != 200 FROM hits;

SELECT -duration, -(a + b), -count(), -t.1 FROM hits;

SELECT arraySort(x -> -x, tags) FROM articles;

SELECT status::String, '42'::UInt64 + 1, x::Nullable(String)::Int32, d::DateTime64(3) FROM hits;

SELECT arr[1][2], m['key'] FROM t;

WITH 10 AS threshold SELECT url FROM hits WHERE duration > threshold;

WITH x -> x * 2 AS double, toDate('2024-01-01') AS since SELECT double(duration) FROM hits WHERE day >= since;

WITH (SELECT max(duration) FROM hits) AS longest SELECT duration / longest FROM hits;

WITH 5 AS top, ranked AS (SELECT user_id, count() AS c FROM hits GROUP BY user_id) SELECT user_id FROM ranked WHERE c > top LIMIT 5;

SELECT * EXCEPT (referer, point) FROM hits;

SELECT h.* EXCEPT url FROM hits AS h;

SELECT COLUMNS('^event') FROM hits;

SELECT url FROM hits ORDER BY ts LIMIT 1, 5;

SELECT user_id, url FROM hits ORDER BY ts DESC LIMIT 2 BY user_id LIMIT 10;

SELECT user_id, tag FROM hits ARRAY JOIN tags AS tag;

SELECT user_id, tag, num FROM hits LEFT ARRAY JOIN tags AS tag, arrayEnumerate(tags) AS num WHERE num = 1;

SELECT id FROM orders FINAL WHERE amount > 10;

SELECT o.id, u.name FROM orders AS o FINAL INNER JOIN users AS u ON o.user_id = u.id;

SELECT count() FROM hits SAMPLE 1 / 10 OFFSET 1 / 2;

SELECT url FROM hits PREWHERE status = 200 WHERE duration > 100;

SELECT user_id, count() FROM hits GROUP BY user_id WITH TOTALS;

SELECT country, count() AS c FROM users GROUP BY country WITH ROLLUP HAVING c > 0;

SELECT url FROM hits SETTINGS max_threads = 2, max_memory_usage = 1000000;

SELECT url FROM hits FORMAT JSONEachRow;

SELECT user_id, count() AS c FROM hits AS h FINAL SAMPLE 0.5 ARRAY JOIN tags PREWHERE status = 200 WHERE duration > 0 GROUP BY user_id ORDER BY c DESC LIMIT 1 BY user_id LIMIT 10 SETTINGS max_threads = 1 FORMAT TabSeparated;
