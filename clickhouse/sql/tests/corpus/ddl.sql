-- Real ClickHouse DDL and write statements, one per block (blocks are
-- separated by an empty line). Every one must parse without an error node.

CREATE TABLE events (id UInt64, ts DateTime, user_id UInt64, event String) ENGINE = MergeTree() ORDER BY (user_id, ts);

CREATE TABLE IF NOT EXISTS analytics.events (id UInt64, ts DateTime64(3), name LowCardinality(String)) ENGINE = MergeTree ORDER BY ts;

CREATE TABLE hits (url String, referer Nullable(String), tags Array(String), params Map(String, String)) ENGINE = MergeTree ORDER BY url;

CREATE TABLE prices (symbol String, price Decimal(18, 4), ts DateTime64(6, 'UTC')) ENGINE = ReplacingMergeTree(ts) ORDER BY symbol;

CREATE TABLE daily (day Date, clicks UInt64, cost Float64) ENGINE = SummingMergeTree((clicks, cost)) PARTITION BY toYYYYMM(day) ORDER BY day;

CREATE TABLE agg (day Date, users AggregateFunction(uniq, UInt64), p AggregateFunction(quantiles(0.5, 0.9), UInt64)) ENGINE = AggregatingMergeTree ORDER BY day;

CREATE TABLE simple_agg (day Date, total SimpleAggregateFunction(sum, UInt64)) ENGINE = AggregatingMergeTree ORDER BY day;

CREATE TABLE statuses (id UInt32, status Enum8('new' = 1, 'done' = 2)) ENGINE = MergeTree ORDER BY id;

CREATE TABLE big_enum (id UInt32, kind Enum16('a' = 1, 'b' = 1000)) ENGINE = Memory;

CREATE TABLE pairs (id UInt64, pair Tuple(String, UInt64)) ENGINE = MergeTree ORDER BY id;

CREATE TABLE nested_t (id UInt64, items Nested(sku String, qty UInt32)) ENGINE = MergeTree ORDER BY id;

CREATE TABLE fixed (id UInt64, hash FixedString(32), ip IPv4, ip6 IPv6, uid UUID) ENGINE = MergeTree ORDER BY id;

CREATE TABLE nums (a Int8, b Int16, c Int32, d Int64, e UInt8, f UInt16, g UInt32, h Float32, i Float64, j Bool) ENGINE = Log;

CREATE TABLE wide (d128 Decimal128(6), d64 Decimal64(4), d32 Decimal32(2), big Int256) ENGINE = TinyLog;

CREATE TABLE nested_types (a Array(Nullable(String)), b Array(Array(UInt8)), c Map(String, Array(UInt64)), d Nullable(DateTime)) ENGINE = MergeTree ORDER BY tuple();

CREATE TABLE logs (ts DateTime, level LowCardinality(String), message String) ENGINE = MergeTree PARTITION BY toDate(ts) ORDER BY ts TTL ts + INTERVAL 30 DAY;

CREATE TABLE logs2 (ts DateTime, message String) ENGINE = MergeTree ORDER BY ts SETTINGS index_granularity = 8192;

CREATE TABLE logs3 (ts DateTime, message String) ENGINE = MergeTree ORDER BY ts TTL ts + INTERVAL 1 MONTH SETTINGS index_granularity = 8192, ttl_only_drop_parts = 1;

CREATE TABLE sampled (id UInt64, ts DateTime) ENGINE = MergeTree ORDER BY (id, ts) SAMPLE BY id;

CREATE TABLE keyed (id UInt64, ts DateTime, v Float64) ENGINE = MergeTree PRIMARY KEY id ORDER BY (id, ts);

CREATE TABLE commented (id UInt64 COMMENT 'identifier', name String COMMENT 'display name') ENGINE = MergeTree ORDER BY id COMMENT 'people';

CREATE TABLE defaults (id UInt64, created DateTime DEFAULT now(), day Date MATERIALIZED toDate(created), label String ALIAS concat('id-', toString(id))) ENGINE = MergeTree ORDER BY id;

CREATE TABLE codecs (ts DateTime CODEC(Delta, ZSTD), v Float64 CODEC(Gorilla), s String CODEC(ZSTD(3))) ENGINE = MergeTree ORDER BY ts;

CREATE TABLE column_ttl (ts DateTime, secret String TTL ts + INTERVAL 1 DAY) ENGINE = MergeTree ORDER BY ts;

CREATE TABLE low (id UInt64, v String DEFAULT '') ENGINE = MergeTree ORDER BY id;

CREATE TABLE IF NOT EXISTS db.t ON CLUSTER main (id UInt64) ENGINE = ReplicatedMergeTree('/clickhouse/tables/{shard}/t', '{replica}') ORDER BY id;

CREATE TABLE dist ON CLUSTER main (id UInt64) ENGINE = Distributed(main, db, t, rand());

CREATE TABLE buf (id UInt64) ENGINE = Buffer(db, t, 16, 10, 100, 10000, 1000000, 10000000, 100000000);

CREATE TABLE kafka_queue (payload String) ENGINE = Kafka SETTINGS kafka_broker_list = 'localhost:9092', kafka_topic_list = 'events', kafka_group_name = 'g1', kafka_format = 'JSONEachRow';

CREATE TABLE mem (k String, v UInt64) ENGINE = Memory;

CREATE TABLE set_t (k UInt64) ENGINE = Set;

CREATE TABLE copy_of_events AS events;

CREATE TABLE copy_with_engine AS events ENGINE = MergeTree ORDER BY id;

CREATE TABLE snapshot ENGINE = MergeTree ORDER BY id AS SELECT id, name FROM users;

CREATE TEMPORARY TABLE tmp (id UInt64);

CREATE TABLE IF NOT EXISTS `weird table` (`col with space` String, `x``y` UInt8) ENGINE = Memory;

CREATE TABLE periods (id UInt64, valid_at String, PRIMARY KEY (id, valid_at WITHOUT OVERLAPS));

CREATE VIEW active_users AS SELECT id, name FROM users WHERE active = 1;

CREATE VIEW IF NOT EXISTS daily_stats AS SELECT toDate(ts) AS day, count() AS c FROM events GROUP BY day;

CREATE OR REPLACE VIEW v_latest AS SELECT symbol, argMax(price, ts) AS price FROM quotes GROUP BY symbol;

CREATE VIEW named_cols (a, b) AS SELECT 1, 2;

CREATE MATERIALIZED VIEW mv_daily TO daily AS SELECT toDate(ts) AS day, count() AS clicks FROM events GROUP BY day;

CREATE MATERIALIZED VIEW IF NOT EXISTS mv_users ENGINE = AggregatingMergeTree ORDER BY day AS SELECT toDate(ts) AS day, uniqState(user_id) AS users FROM events GROUP BY day;

CREATE MATERIALIZED VIEW mv_pop ENGINE = SummingMergeTree ORDER BY day POPULATE AS SELECT toDate(ts) AS day, count() AS c FROM events GROUP BY day;

CREATE MATERIALIZED VIEW db.mv ON CLUSTER main TO db.target AS SELECT id, ts FROM db.source;

CREATE MATERIALIZED VIEW mv_cols TO target (day Date, c UInt64) AS SELECT toDate(ts) AS day, count() AS c FROM events GROUP BY day;

DROP MATERIALIZED VIEW mv_daily;

DROP MATERIALIZED VIEW IF EXISTS analytics.mv_daily;

REFRESH MATERIALIZED VIEW mv_daily;

DROP TABLE events;

DROP TABLE IF EXISTS analytics.events;

DROP VIEW IF EXISTS active_users;

DROP DATABASE IF EXISTS staging;

CREATE DATABASE analytics;

CREATE DATABASE IF NOT EXISTS analytics;

CREATE FUNCTION plus_one(a Int64) RETURNS Int64 RETURN a + 1;

CREATE FUNCTION clamp(x Float64, lo Float64, hi Float64) RETURNS Float64 RETURN greatest(lo, least(hi, x));

CREATE PROCEDURE refresh_all() LANGUAGE SQL AS 'SELECT 1';

CALL refresh_all();

CALL archive_events('2024-01-01', 10);

INSERT INTO events VALUES (1, '2024-01-01 00:00:00', 10, 'click');

INSERT INTO events (id, ts, user_id, event) VALUES (1, now(), 10, 'click'), (2, now(), 11, 'view');

INSERT INTO daily SELECT toDate(ts), count(), 0 FROM events GROUP BY toDate(ts);

INSERT INTO analytics.events (id, ts) SELECT number, now() FROM numbers(10);

ALTER TABLE events ADD COLUMN country String;

ALTER TABLE events DROP COLUMN country;

ALTER TABLE events RENAME COLUMN event TO event_name;

ALTER TABLE events MODIFY COLUMN user_id UInt32;

TRUNCATE TABLE events;

UPDATE accounts SET balance = balance - 10 WHERE id = 1;

UPDATE accounts SET balance = 0 WHERE id = 1 RETURNING WITH (OLD AS o, NEW AS n) o.balance AS before, n.balance AS after;

DELETE FROM events WHERE ts < '2020-01-01';

SELECT * FROM ROWS FROM (generate_series(1, 3), generate_series(1, 2)) WITH ORDINALITY AS r;

SELECT jt.name FROM JSON_TABLE(doc, '$.items[*]' COLUMNS (name String PATH '$.name', qty Int32 PATH '$.qty')) AS jt;

SELECT s.v FROM users AS u CROSS JOIN LATERAL (SELECT u.id AS v) AS s;

SELECT s.v FROM users AS u JOIN LATERAL (SELECT u.id AS v) AS s ON true;

CREATE TABLE events_idx (d Date, ts DateTime(), user_id UInt64, message String, INDEX msg_idx message TYPE tokenbf_v1(512, 3, 0) GRANULARITY 4, INDEX user_idx (user_id, d) TYPE minmax GRANULARITY 1, INDEX s_idx message TYPE set(100) GRANULARITY 2) ENGINE = MergeTree ORDER BY (d, user_id);

CREATE TABLE logs (d DateTime, level LowCardinality(String), body String) ENGINE = MergeTree ORDER BY d TTL d + INTERVAL 1 MONTH TO DISK 'cold', d + INTERVAL 6 MONTH TO VOLUME 'slow', d + INTERVAL 1 YEAR DELETE;

CREATE TABLE user_names (user_id UInt64, name String) ENGINE = Join(ANY, LEFT, user_id);

CREATE TABLE user_sets (user_id UInt64, name String) ENGINE = Join(ALL, INNER, user_id);

CREATE TABLE profiles (user_id UInt64, profile Tuple(name String, age UInt8), created DateTime64(3)) ENGINE = Memory;

CREATE TABLE totals (day Date, ratio Float64 DEFAULT -1, delta Int64 DEFAULT -(1 + 1)) ENGINE = SummingMergeTree ORDER BY day;

CREATE FUNCTION plus_two AS (x) -> x + 2;

CREATE FUNCTION IF NOT EXISTS clamp01 ON CLUSTER main AS (x) -> greatest(0, least(1, x));
