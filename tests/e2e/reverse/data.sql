INSERT INTO shop.orders VALUES (1, 10, 100, 'paid', ['a', 'b']), (2, 10, 250, 'open', ['b']), (3, 11, 75, 'paid', []), (4, 12, 300, 'void', ['c', 'a']), (5, 11, 40, 'paid', ['a']), (6, 13, 500, 'open', ['it''s'])
INSERT INTO shop.customers VALUES (10, 'Ann', 'FR'), (11, 'Bob', 'DE'), (12, 'Cy', 'FR'), (14, 'Dee', 'US')
