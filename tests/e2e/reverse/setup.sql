CREATE DATABASE shop;
CREATE TABLE shop.orders (id UInt64, customer_id UInt64, amount Int64, status String, tags Array(String))
ENGINE = MergeTree ORDER BY id;
CREATE TABLE shop.customers (id UInt64, name String, country String) ENGINE = MergeTree ORDER BY id;
INSERT INTO shop.orders VALUES (1, 10, 100, 'paid', ['a', 'b']), (2, 10, 250, 'open', ['b']), (3, 11, 75, 'paid', []),
(4, 12, 300, 'void', ['c', 'a']), (5, 11, 40, 'paid', ['a']), (6, 13, 500, 'open', ['it''s']);
INSERT INTO shop.customers VALUES (10, 'Ann', 'FR'), (11, 'Bob', 'DE'), (12, 'Cy', 'FR'), (14, 'Dee', 'US');
CREATE DATABASE analytics;
CREATE TABLE analytics.users (user_id UInt64, name String, country String, signup Date)
ENGINE = MergeTree ORDER BY user_id;
CREATE TABLE analytics.events (event_id UInt64, user_id UInt64, ts DateTime, event_type String, revenue Int64)
ENGINE = MergeTree ORDER BY (intHash32(user_id), event_id) SAMPLE BY intHash32(user_id);
CREATE TABLE analytics.sessions (session_id UInt64, user_id UInt64, duration UInt32, version UInt32)
ENGINE = ReplacingMergeTree(version) ORDER BY session_id;
INSERT INTO analytics.users VALUES (1, 'ann', 'FR', '2024-01-03'), (2, 'bob', 'DE', '2024-01-20'),
(3, 'cy', 'FR', '2024-02-11'), (4, 'dee', 'US', '2024-02-28'), (5, 'eve', 'DE', '2024-03-05'), (6, 'fay', 'US', '2024-03-30'),
(8, 'gil', 'FR', '2024-04-10');
INSERT INTO analytics.events VALUES
(101, 1, '2024-03-01 09:15:00', 'view', 0), (102, 1, '2024-03-01 09:20:00', 'purchase', 120),
(103, 1, '2024-03-02 18:00:00', 'purchase', 35), (104, 2, '2024-03-01 10:00:00', 'view', 0),
(105, 2, '2024-03-03 11:30:00', 'signup', 0), (106, 3, '2024-03-02 08:05:00', 'purchase', 410),
(107, 3, '2024-03-02 08:45:00', 'view', 0), (108, 3, '2024-03-04 21:10:00', 'purchase', 60),
(109, 4, '2024-03-03 12:00:00', 'view', 0), (110, 5, '2024-03-04 07:30:00', 'purchase', 15),
(111, 5, '2024-03-04 07:31:00', 'refund', -15), (112, 7, '2024-03-05 16:45:00', 'purchase', 999),
(113, 2, '2024-04-01 10:00:00', 'purchase', 240), (114, 4, '2024-04-02 13:20:00', 'purchase', 75),
(115, 6, '2024-04-03 19:00:00', 'view', 0), (116, 6, '2024-04-03 19:05:00', 'purchase', 130);
INSERT INTO analytics.sessions VALUES (1, 1, 30, 1), (2, 1, 45, 1), (3, 2, 10, 1), (4, 3, 80, 1);
INSERT INTO analytics.sessions VALUES (1, 1, 35, 2), (3, 2, 12, 2), (5, 4, 20, 1);
