-- Rows of the corpus catalog's tables (catalog.json), loaded before each
-- case runs on the ClickHouse engine. Customer 4 is missing on purpose:
-- outer joins meet an order without its customer.
INSERT INTO shop.orders VALUES (1, 1, 50.00, 'paid', '2024-01-01'), (2, 1, 150.00, 'open', '2024-01-02'), (3, 2, 250.00, 'paid', '2024-01-03'), (4, 3, 1200.00, 'paid', '2024-01-04'), (5, 2, 80.00, 'cancelled', '2024-01-05'), (6, 4, 500.00, 'open', '2024-01-06');
INSERT INTO shop.customers VALUES (1, 'Ann', 'DE'), (2, 'Bob', 'FR'), (3, 'Cid', 'DE'), (5, 'Eve', 'IT');
INSERT INTO shop.items VALUES (1, 9.99, 3, 'pen'), (2, 20.00, 1, 'book'), (3, 5.50, 10, 'cup');
INSERT INTO shop.archive VALUES (1, 50.00), (7, 70.00);
INSERT INTO old.orders VALUES (1), (2);
