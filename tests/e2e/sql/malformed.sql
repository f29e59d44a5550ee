-- Texts that are not ClickHouse SQL, one per block: ClickHouse (EXPLAIN
-- AST) and inspect-sql must both refuse each.

SELECT FROM web.hits;

SELECT url FROM web.hits WHERE;

SELECT url FROM web.hits ORDER BY;

SELECT (url FROM web.hits;

SELECT url FROM web.hits GROUP BY WITH TOTALS;

SELECT * REPLACE FROM web.hits;

SELECT * APPLY FROM web.hits;

SELECT url FROM web.hits LEFT SEMI JOIN;

SELECT url FROM web.hits AS h JOIN web.users AS u;

SELECT url FROM web.hits INTO OUTFILE;

SELECT url FROM web.hits QUALIFY;

SELECT payload. FROM web.events;

SELECT payload.a.: FROM web.events;

SELECT '{}'::JSON(;

INSERT INTO web.hits SETTINGS VALUES (1);

CREATE TABLE t (a UInt8, INDEX) ENGINE = Memory;

CREATE TABLE t (a UInt8, PROJECTION p) ENGINE = Memory;

SELECT 1 +;

SELECT [1, 2;

SELECT url FROM web.hits WHERE user_id GLOBAL;
