-- Real ClickHouse DDL and writes, one per block. Each is parsed by
-- ClickHouse (EXPLAIN AST) and by inspect-sql, which must agree, and runs on
-- the ClickHouse engine in this order after schema.sql.
-- Marker, as a comment line inside a block:
--   -- parse only: <why>   not run on the engine

CREATE DATABASE ddl;

CREATE TABLE ddl.events (d Date, ts DateTime(), user_id UInt64, message String, INDEX msg_idx message TYPE tokenbf_v1(512, 3, 0) GRANULARITY 4, INDEX user_idx (user_id, d) TYPE minmax GRANULARITY 1) ENGINE = MergeTree ORDER BY (d, user_id);

CREATE TABLE ddl.indexed (id UInt64, INDEX id_idx id TYPE minmax GRANULARITY 1, name String, INDEX name_idx name TYPE bloom_filter(0.01) GRANULARITY 2, key String) ENGINE = MergeTree ORDER BY id;

CREATE TABLE ddl.projected (id UInt64, PROJECTION by_name (SELECT name, count() GROUP BY name), name String, PROJECTION sorted (SELECT id, name ORDER BY name)) ENGINE = MergeTree ORDER BY id;

CREATE TABLE ddl.checked (id UInt64, amount Float64, CONSTRAINT positive CHECK amount >= 0, CONSTRAINT known ASSUME id > 0) ENGINE = MergeTree ORDER BY id;

CREATE TABLE ddl.keywords (key String, value UInt64, type String, date Date, format String, columns Array(String), settings Map(String, String)) ENGINE = MergeTree ORDER BY key;

CREATE TABLE ddl.logs (d DateTime, level LowCardinality(String), body String) ENGINE = MergeTree ORDER BY d TTL d + INTERVAL 1 MONTH TO DISK 'default', d + INTERVAL 1 YEAR DELETE;

CREATE TABLE ddl.sessions (d Date, user_id UInt64, last DateTime) ENGINE = MergeTree PARTITION BY toYYYYMM(d) ORDER BY user_id TTL d + INTERVAL 30 DAY;

CREATE TABLE ddl.user_names (user_id UInt64, name String) ENGINE = Join(ANY, LEFT, user_id);

CREATE TABLE ddl.pairs (user_id UInt64, profile Tuple(name String, age UInt8), tags Array(String) DEFAULT []) ENGINE = Memory;

CREATE TABLE ddl.totals (day Date, hits UInt64, ratio Float64 DEFAULT -1, delta Int64 DEFAULT -(1 + 1), label String DEFAULT toString(hits)) ENGINE = SummingMergeTree ORDER BY day;

CREATE TABLE ddl.columns_of_all_kinds (id UInt64, created DateTime DEFAULT now(), day Date MATERIALIZED toDate(created), label String ALIAS concat('id-', toString(id)), raw String EPHEMERAL, secret String TTL created + INTERVAL 1 DAY, note Nullable(String) COMMENT 'free text', ts DateTime CODEC(Delta, ZSTD(3))) ENGINE = MergeTree ORDER BY id;

CREATE TABLE ddl.documents (id UInt64, doc JSON(a.b UInt32, max_dynamic_paths = 64, SKIP c, SKIP REGEXP '^tmp'), n Nested(k String, v UInt64), dyn Dynamic(max_types = 8), var Variant(String, UInt64)) ENGINE = MergeTree ORDER BY id;

CREATE TABLE ddl.sql_types (a INT UNSIGNED, b BIGINT SIGNED, c DOUBLE PRECISION, d CHARACTER VARYING, e VARCHAR(255), f DECIMAL(10, 2)) ENGINE = Memory;

CREATE FUNCTION plus_one AS (x) -> x + 1;

CREATE VIEW ddl.active AS SELECT user_id, name FROM web.users WHERE score > 0;

CREATE VIEW ddl.both_sources AS SELECT user_id FROM web.users UNION ALL SELECT user_id FROM web.orders;

CREATE MATERIALIZED VIEW ddl.daily_mv ENGINE = SummingMergeTree ORDER BY day AS SELECT toDate(event_time) AS day, count() AS c FROM web.hits GROUP BY day;

INSERT INTO ddl.events VALUES ('2024-01-01', '2024-01-01 10:00:00', 1, 'hello');

INSERT INTO ddl.events (d, user_id, message) VALUES ('2024-01-02', 2, 'x'), ('2024-01-03', 3, 'y');

INSERT INTO TABLE ddl.events SELECT event_date, event_time, user_id, url FROM web.hits;

INSERT INTO ddl.events SETTINGS async_insert = 0 VALUES ('2024-01-04', '2024-01-04 00:00:00', 4, 'z');

INSERT INTO ddl.events (d, user_id) SETTINGS max_threads = 1 SELECT event_date, user_id FROM web.hits;

INSERT INTO ddl.events SELECT event_date, event_time, user_id, url FROM web.hits SETTINGS max_threads = 1;

INSERT INTO ddl.events FORMAT JSONEachRow;
-- parse only: the rows would follow the statement

INSERT INTO ddl.events (d, message) SETTINGS async_insert = 1 FORMAT CSV;
-- parse only: the rows would follow the statement

INSERT INTO FUNCTION file('events.csv', 'CSV', 'a UInt8') VALUES (1);
-- parse only: it writes a file

INSERT INTO TABLE FUNCTION null('a UInt8') SELECT 1;

INSERT INTO ddl.pairs WITH 5 AS n SELECT number, ('x', 1), [] FROM numbers(n);

ALTER TABLE ddl.events ADD COLUMN source String DEFAULT '' AFTER message;

ALTER TABLE ddl.events MODIFY COLUMN message LowCardinality(String);

ALTER TABLE ddl.events DROP COLUMN source;

ALTER TABLE ddl.events RENAME COLUMN message TO body;

DROP VIEW ddl.active;

DROP TABLE IF EXISTS ddl.totals;

TRUNCATE TABLE ddl.pairs;
