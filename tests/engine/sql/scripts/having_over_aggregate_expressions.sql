-- HAVING over aggregates of expressions, as the select list reads them: the call in HAVING is the
-- selected column with the same call, shown or hidden inside a selected expression; one that no
-- selected column holds is refused. ORDER BY takes the selected column by its name or number.
@table b k:INTEGER m:INTEGER

INSERT INTO b VALUES (1, 2);
INSERT INTO b VALUES (1, 3);
INSERT INTO b VALUES (3, 6);
INSERT INTO b VALUES (2, 1);
INSERT INTO b VALUES (2, NULL);

SELECT b.k, SUM(b.m + 1) FROM b GROUP BY b.k HAVING SUM(b.m + 1) > 5;
> 1 | 7
> 3 | 7
SELECT k, SUM(m + 1) FROM b GROUP BY k HAVING SUM(m + 1) > 5;
> 1 | 7
> 3 | 7
-- The calls of a selected expression are its hidden columns.
SELECT b.k, SUM(b.m * 2) - 1 FROM b GROUP BY b.k HAVING SUM(b.m * 2) - 1 > 5;
> 1 | 9 | 10
> 3 | 11 | 12
SELECT b.k, COUNT(b.m + 1), MAX(b.m - b.k) FROM b GROUP BY b.k
  HAVING MAX(b.m - b.k) >= 1 AND COUNT(b.m + 1) > 0;
> 1 | 2 | 2
> 3 | 1 | 3
-- Beside a grouped column of the result.
SELECT b.k, SUM(b.m + 1) FROM b GROUP BY b.k HAVING SUM(b.m + 1) > 5 AND b.k < 3;
> 1 | 7
-- Ordered by the selected aggregate, by its name or its number.
SELECT b.k, SUM(b.m + 1) AS s FROM b GROUP BY b.k HAVING SUM(b.m + 1) > 2 ORDER BY s DESC, 1;
> 1 | 7
> 3 | 7
SELECT b.k, SUM(b.m - 10) FROM b GROUP BY b.k ORDER BY 2;
> 1 | -15
> 2 | -9
> 3 | -4

-- Not selected: refused, whether or not the same argument is selected in another aggregate.
SELECT b.k FROM b GROUP BY b.k HAVING SUM(b.m + 1) > 5;
! 11949 Expression in HAVING clause not found in source columns in SELECT SQL statement
SELECT b.k, SUM(b.m + 1) FROM b GROUP BY b.k HAVING SUM(b.m + 2) > 5;
! 11949 Expression in HAVING clause not found in source columns in SELECT SQL statement
SELECT b.k, MAX(b.m + 1) FROM b GROUP BY b.k HAVING SUM(b.m + 1) > 5;
! 11949 Expression in HAVING clause not found in source columns in SELECT SQL statement
-- ORDER BY an aggregate is ORDER BY an expression: the selected column is named instead.
SELECT b.k, SUM(b.m + 1) FROM b GROUP BY b.k ORDER BY SUM(b.m + 1);
! 11949 Invalid expression SUM found  in SELECT SQL statement
