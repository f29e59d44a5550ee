CREATE VIEW analytics.countries AS
SELECT
  id,
  country
FROM shop.customers;
