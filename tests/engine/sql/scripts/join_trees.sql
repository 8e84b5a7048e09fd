-- Comma joins whose WHERE comparisons link the tables in another order than the FROM list: every
-- table hangs once below the driver, whichever comparison comes first.
@table t1 a:INTEGER
@table t2 b:INTEGER
@table t4 d:INTEGER
@table t5 e:INTEGER f:INTEGER

INSERT INTO t1 VALUES (1);
INSERT INTO t5 VALUES (5, 7);

-- t2 and t4 empty: no row, and no internal error.
SELECT * FROM t1, t2, t4, t5 WHERE d = f AND e = b;
= 0

INSERT INTO t2 VALUES (5);
-- t4 still empty: the driver's row does not come out alone.
SELECT * FROM t1, t2, t4, t5 WHERE d = f AND e = b;
= 0

INSERT INTO t4 VALUES (7);
SELECT * FROM t1, t2, t4, t5 WHERE d = f AND e = b;
> 1 | 5 | 7 | 5 | 7
SELECT * FROM t1, t2, t4, t5 WHERE e = b AND d = f;
> 1 | 5 | 7 | 5 | 7
SELECT * FROM t1, t2, t4, t5 WHERE d = f AND e = b NOJOINOPTIMIZE;
> 1 | 5 | 7 | 5 | 7

-- A comparison that cannot join (a constant inside an expression) leaves the tree whole.
@table p a:INTEGER b:INTEGER
@table q x:INTEGER
INSERT INTO p VALUES (1, 2);
INSERT INTO p VALUES (2, 1);
INSERT INTO p VALUES (4, 4);
INSERT INTO p VALUES (3, -2);
INSERT INTO q VALUES (1);
INSERT INTO q VALUES (4);
INSERT INTO q VALUES (3);
SELECT * FROM p x, p y, q w, p v WHERE w.x = v.a AND v.b = y.a AND (y.a - 3) >= (x.a * -1);
~
> 1 | 2 | 2 | 1 | 1 | 1 | 2
> 1 | 2 | 4 | 4 | 4 | 4 | 4
> 2 | 1 | 2 | 1 | 1 | 1 | 2
> 2 | 1 | 4 | 4 | 4 | 4 | 4
> 3 | -2 | 2 | 1 | 1 | 1 | 2
> 3 | -2 | 4 | 4 | 4 | 4 | 4
> 4 | 4 | 2 | 1 | 1 | 1 | 2
> 4 | 4 | 4 | 4 | 4 | 4 | 4
