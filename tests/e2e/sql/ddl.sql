-- Real ClickHouse DDL in the forms the grammar reads, run in this order on
-- the test server where its dialect allows (same markers as statements.sql).

CREATE DATABASE ddl;

CREATE TABLE ddl.events (d Date, ts DateTime(), user_id UInt64, message String, INDEX msg_idx message TYPE tokenbf_v1(512, 3, 0) GRANULARITY 4, INDEX user_idx (user_id, d) TYPE minmax GRANULARITY 1) ENGINE = MergeTree ORDER BY (d, user_id);
-- server: newer data-skipping indexes needed a setting in 18.16

CREATE TABLE ddl.logs (d DateTime, level LowCardinality(String), body String) ENGINE = MergeTree ORDER BY d TTL d + INTERVAL 1 MONTH TO DISK 'cold', d + INTERVAL 1 YEAR DELETE;
-- server: newer moving TTL came after 18.16

CREATE TABLE ddl.sessions (d Date, user_id UInt64, last DateTime) ENGINE = MergeTree PARTITION BY toYYYYMM(d) ORDER BY user_id TTL d + INTERVAL 30 DAY;
-- server: newer table TTL came after 18.16

CREATE TABLE ddl.user_names (user_id UInt64, name String) ENGINE = Join(ANY, LEFT, user_id);

CREATE TABLE ddl.pairs (user_id UInt64, profile Tuple(name String, age UInt8), tags Array(String) DEFAULT []) ENGINE = Memory;

CREATE TABLE ddl.totals (day Date, hits UInt64, ratio Float64 DEFAULT -1, delta Int64 DEFAULT -(1 + 1)) ENGINE = SummingMergeTree ORDER BY day;

CREATE FUNCTION plus_one AS (x) -> x + 1;
-- server: newer user-defined functions came after 18.16

CREATE FUNCTION add_one(x Int32) RETURNS Int32 RETURN x + 1; SELECT 1;
-- server: newer SQL-standard function bodies are not ClickHouse SQL
