-- Two LEFT OUTER JOINs on the driver, the first with two matches, the second with none: each
-- match of the first keeps its row.
@table a x:INTEGER
@table b x:INTEGER y:INTEGER
@table c x:INTEGER z:INTEGER
INSERT INTO a VALUES (1);
INSERT INTO a VALUES (2);
INSERT INTO b VALUES (1, 11);
INSERT INTO b VALUES (1, 12);
INSERT INTO c VALUES (2, 20);
SELECT a.x, b.y, c.z FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.x = c.x;
~
> 1 | 11 | NULL
> 1 | 12 | NULL
> 2 | NULL | 20

-- Changing the key of every row, stored in the reverse of the key's order, changes each once.
@table k k:INTEGER:KEY v:INTEGER
INSERT INTO k VALUES (5, 50);
INSERT INTO k VALUES (4, 40);
INSERT INTO k VALUES (3, 30);
INSERT INTO k VALUES (2, 20);
INSERT INTO k VALUES (1, 10);
UPDATE k SET k = k + 1000;
= 5
SELECT k, v FROM k;
> 1001 | 10
> 1002 | 20
> 1003 | 30
> 1004 | 40
> 1005 | 50
