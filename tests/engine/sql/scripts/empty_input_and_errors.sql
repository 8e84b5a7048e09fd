-- Aggregates over no rows, -0 beside 0 where rows are matched whole, and the errors a statement
-- raises leaving it as the engine's error.
@table t a:INTEGER d:FLOAT stamp:TIMESTAMP

-- Over no rows an aggregate expression is computed from the empty aggregates: COUNT 0, the
-- others NULL. (The aggregates themselves follow as the result's hidden columns.)
SELECT COUNT(*) + 50 FROM t;
> 50 | 0
SELECT COUNT(a) * 2, COUNT(*) FROM t;
> 0 | 0 | 0
SELECT SUM(a) + 1, MAX(d) * 2, COUNT(*) - 1 FROM t;
> NULL | NULL | -1 | NULL | NULL | 0
SELECT COUNT(*) + 50 FROM t WHERE a > 3;
> 50 | 0

INSERT INTO t VALUES (1, 0.0, NULL);
INSERT INTO t VALUES (2, -1.0, NULL);
SELECT COUNT(*) + 50 FROM t WHERE a > 3;
> 50 | 0
SELECT COUNT(*) + 50 FROM t;
> 52 | 2

-- 0 and -0 are one value for DISTINCT and the set operations, as for = and GROUP BY.
SELECT a FROM t WHERE d * 0 = 0;
= 2
SELECT DISTINCT d * 0 FROM t;
> 0
SELECT DISTINCT a - a, d - d, d * 0 FROM t;
> 0 | 0 | 0
SELECT d * 0 FROM t WHERE a = 1 UNION SELECT d * 0 FROM t WHERE a = 2;
> 0
SELECT d * 0 FROM t WHERE a = 1 INTERSECT SELECT d * 0 FROM t WHERE a = 2;
> 0 | True
SELECT d * 0 FROM t WHERE a = 1 EXCEPT SELECT d * 0 FROM t WHERE a = 2;
= 0

-- Errors of arithmetic, conversion and files come as the engine's 11950.
SELECT FLOOR(1E19) FROM t;
! 11950 Integer overflow in FLOOR
SELECT POWER(10 TO 400) FROM t;
! 11950 Floating point overflow in POWER
IMPORT TABLE t FROM "missing.txt";
! 11950 Cannot open file "missing.txt". No such file or directory

-- A timestamp beyond the dialect's dates is refused, not wrapped: CAST and EXTRACT give the
-- engine's error, while a text CAST cannot read stays NULL.
UPDATE t SET stamp = CAST('2020-01-02 03:04' AS TIMESTAMP);
= 2
SELECT CAST(stamp AS VARCHAR(40)) FROM t WHERE a = 1;
> 2020-01-02 03:04
SELECT CAST(stamp + 9000000000000000000 AS VARCHAR(40)) FROM t WHERE a = 1;
! 11950 Date or timestamp value out of range
SELECT CAST(stamp - 9000000000000000000 AS DATE) FROM t WHERE a = 1;
! 11950 Date or timestamp value out of range
SELECT CAST(CAST(stamp + 9000000000000000000 AS DATE) AS VARCHAR(20)) FROM t WHERE a = 1;
! 11950 Date or timestamp value out of range
SELECT CAST('2020-13-45' AS DATE) FROM t WHERE a = 1;
> NULL
SELECT EXTRACT(YEAR FROM stamp + 9000000000000000000) FROM t;
! 11950 Date or timestamp value out of range
