-- What common SQL accepts and this dialect refuses, with the messages README's dialect list
-- quotes.
@table t a:INTEGER b:INTEGER d:DATE
@table u a:INTEGER
@table v a:INTEGER
INSERT INTO t VALUES (1, 2, '2020-01-02');
SELECT a FROM t GROUP BY a HAVING COUNT(*) > 0;
! 11949 Expression in HAVING clause not found in source columns in SELECT SQL statement
SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 0;
> 1 | 1
SELECT SUM(a) FROM t HAVING SUM(a) > 0;
! 11949 A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement
SELECT COUNT(DISTINCT a) FROM t;
! 11949 Expected ) but instead found a in SELECT SQL statement
SELECT a FROM t ORDER BY a + 1;
! 11949 Expected end of statement but instead found + in SELECT SQL statement
SELECT a FROM t ORDER BY b;
! 11949 Expected column name but instead found b in SELECT SQL statement
SELECT a FROM t WHERE d > DATE '2020-01-01';
! 11949 Expected end of statement but instead found '2020-01-01' in SELECT SQL statement
SELECT a FROM t WHERE d > '2020-01-01';
> 1
INSERT OR REPLACE INTO t VALUES (1, 2, NULL);
! 11949 Expected INTO but instead found OR in INSERT SQL statement
REPLACE INTO t VALUES (1, 2, NULL);
! 11949 Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found REPLACE in SQL statement
-- A sub-select stands only after IN and NOT IN.
SELECT a FROM t WHERE a = (SELECT a FROM t);
! 11949 Expected ) but instead found a in SELECT SQL statement
