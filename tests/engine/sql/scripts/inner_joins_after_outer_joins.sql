-- An INNER JOIN after an outer join applies to the outer join's rows: a NULL row the outer join
-- made is kept only where the inner join's condition holds for its NULLs.
@table a id:INTEGER
@table b id:INTEGER a:INTEGER
@table c b:INTEGER a:INTEGER
INSERT INTO a VALUES (2);
SELECT c.b FROM a LEFT OUTER JOIN b ON a.id = b.a INNER JOIN c ON b.id = c.b;
= 0
SELECT c.b FROM (a LEFT OUTER JOIN b ON a.id = b.a) INNER JOIN c ON b.id = c.b;
= 0
INSERT INTO a VALUES (1);
INSERT INTO b VALUES (5, 2);
INSERT INTO c VALUES (5, 9);
SELECT a.id, b.id, c.b FROM a LEFT OUTER JOIN b ON a.id = b.a INNER JOIN c ON b.id = c.b;
> 2 | 5 | 5
SELECT a.id, b.id, c.b FROM (a LEFT OUTER JOIN b ON a.id = b.a) INNER JOIN c ON b.id = c.b;
> 2 | 5 | 5
SELECT a.id, b.id, c.b FROM a LEFT OUTER JOIN b ON a.id = b.a INNER JOIN c ON b.id = c.b NOJOINOPTIMIZE;
> 2 | 5 | 5
SELECT a.id, b.id, c.b FROM a LEFT OUTER JOIN b ON a.id = b.a, c WHERE b.id = c.b;
> 2 | 5 | 5
-- A b that matches but no c for it: no NULL row for its a either.
INSERT INTO b VALUES (6, 1);
SELECT a.id, b.id, c.b FROM a LEFT OUTER JOIN b ON a.id = b.a INNER JOIN c ON b.id = c.b;
> 2 | 5 | 5
-- A c whose b is NULL meets the NULL row: NULL = NULL is true in this dialect.
DELETE FROM b WHERE id = 6;
INSERT INTO c VALUES (NULL, 7);
SELECT a.id, b.id, c.a FROM a LEFT OUTER JOIN b ON a.id = b.a INNER JOIN c ON b.id = c.b;
~
> 1 | NULL | 7
> 2 | 5 | 9
-- The same through a RIGHT OUTER JOIN, whose earlier tables are the ones extended.
SELECT b.id, a.id, c.a FROM b RIGHT OUTER JOIN a ON b.a = a.id INNER JOIN c ON b.id = c.b;
~
> NULL | 1 | 7
> 5 | 2 | 9
