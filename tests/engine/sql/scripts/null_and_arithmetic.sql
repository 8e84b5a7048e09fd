-- The dialect's two-valued logic around NULL, division, and 32-bit integers. These are how the
-- language is defined, not faults: never "fix" them.
@table t a:INTEGER b:VARCHAR(10) c:INTEGER

INSERT INTO t VALUES (1, 'um', NULL);
INSERT INTO t VALUES (2, '', 5);
INSERT INTO t VALUES (NULL, 'tres', 7);

-- NULL = NULL is True.
SELECT a FROM t WHERE NULL = NULL;
= 3
-- An empty string is stored as NULL.
SELECT a FROM t WHERE b IS NULL;
> 2
SELECT a FROM t WHERE b = '';
> 2
-- NULL NOT IN, NOT LIKE and NOT BETWEEN are True.
SELECT b FROM t WHERE a NOT IN (1, 2);
> tres
SELECT a FROM t WHERE b NOT LIKE 'u%';
~
> 2
> NULL
SELECT a FROM t WHERE c NOT BETWEEN 1 AND 6;
~
> 1
> NULL
-- NOT (x > NULL) is True for every row.
SELECT a FROM t WHERE NOT (c > NULL);
= 3
-- CASE a WHEN NULL matches a NULL.
SELECT CASE a WHEN NULL THEN 'nulo' ELSE 'valor' END FROM t;
~
> nulo
> valor
> valor

-- Division of integers gives the exact quotient.
SELECT 7 / 2 FROM t WHERE a = 1;
> 3.5
-- INTEGER arithmetic wraps at 32 bits.
SELECT a + 2147483647 FROM t WHERE a = 1;
> -2147483648
-- AVG of an INTEGER column is an integer: 1 and 2 average 1 (the count follows, hidden).
SELECT AVG(a) FROM t;
> 1 | 2
