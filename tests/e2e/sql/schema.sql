-- The tables the real-statement corpus reads, created on the ClickHouse
-- engine, with a few rows, before the statements are checked there;
-- schemas.json describes the same tables (a Nested column as ClickHouse
-- lists it: one column per element, n.names and n.values).
CREATE DATABASE web;

CREATE TABLE web.hits (event_date Date, event_time DateTime, user_id UInt64, url String, referer String, status UInt16, duration_ms UInt32, tags Array(String), point Tuple(Float64, Float64)) ENGINE = MergeTree PARTITION BY toYYYYMM(event_date) ORDER BY (event_date, intHash32(user_id)) SAMPLE BY intHash32(user_id);

CREATE TABLE web.users (user_id UInt64, name String, country String, signup Date, score Float64) ENGINE = MergeTree ORDER BY user_id;

CREATE TABLE web.orders (order_id UInt64, user_id UInt64, amount Float64, items Array(UInt32), created DateTime, version UInt32) ENGINE = ReplacingMergeTree(version) ORDER BY order_id;

CREATE TABLE web.events (id UInt64, ts DateTime, payload JSON, n Nested(names String, values UInt32), attrs Map(String, String), pos Tuple(x Float64, y Float64), kind LowCardinality(String)) ENGINE = MergeTree ORDER BY id;

INSERT INTO web.hits VALUES ('2024-01-01', '2024-01-01 10:00:00', 1, 'https://example.com/a', '', 200, 120, ['new', 'sale'], (1.5, 2.5)), ('2024-01-02', '2024-01-02 11:30:00', 2, 'https://example.com/b', 'https://search.example/', 404, 35, ['old'], (0, 0));

INSERT INTO web.users VALUES (1, 'Ann', 'NL', '2023-05-01', 4.5), (2, 'Bob', 'DE', '2023-06-11', 3.0);

INSERT INTO web.orders VALUES (10, 1, 99.5, [1, 2], '2024-01-01 10:05:00', 1), (11, 2, 15, [3], '2024-01-02 12:00:00', 1);

INSERT INTO web.events VALUES (1, '2024-01-01 10:00:00', '{"a": {"b": 1, "c": "x"}, "arr": [{"x": 1}, {"x": 2}], "flag": true}', ['k1', 'k2'], [1, 2], {'k': 'v'}, (1, 2), 'click'), (2, '2024-01-02 10:00:00', '{"a": {"b": 2}, "arr": []}', [], [], {}, (0, 0), 'view');
