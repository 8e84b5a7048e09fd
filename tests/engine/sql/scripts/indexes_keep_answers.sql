-- An index never changes an answer: each statement below gives the same rows before the indexes
-- exist and after, NULL = NULL being true in joins and in IN (SELECT ...) alike.
CREATE TABLE r (id INTEGER);
CREATE TABLE e (leitor INTEGER, livro INTEGER);
INSERT INTO r VALUES (NULL);
INSERT INTO e VALUES (NULL, NULL);
SELECT r.id, e.leitor FROM r INNER JOIN e ON r.id = e.leitor WHERE e.leitor IN (SELECT sq.id FROM r sq);
> NULL | NULL
SELECT r.id, e.livro FROM r INNER JOIN e ON r.id = e.leitor WHERE e.livro IN (SELECT sq.id FROM r sq);
> NULL | NULL
SELECT leitor FROM e WHERE leitor IN (SELECT sq.id FROM r sq);
> NULL
CREATE INDEX e_leitor ON e (leitor);
SELECT r.id, e.leitor FROM r INNER JOIN e ON r.id = e.leitor;
> NULL | NULL
SELECT r.id, e.leitor FROM r INNER JOIN e ON r.id = e.leitor WHERE e.leitor IN (SELECT sq.id FROM r sq);
> NULL | NULL
SELECT leitor FROM e WHERE leitor IN (SELECT sq.id FROM r sq);
> NULL
CREATE INDEX e_livro ON e (livro);
SELECT r.id, e.leitor FROM r INNER JOIN e ON r.id = e.leitor WHERE e.leitor IN (SELECT sq.id FROM r sq);
> NULL | NULL
SELECT r.id, e.livro FROM r INNER JOIN e ON r.id = e.leitor WHERE e.livro IN (SELECT sq.id FROM r sq);
> NULL | NULL

-- Values beside the NULLs: the rows are the same with the indexes as without them.
CREATE TABLE r2 (id INTEGER);
CREATE TABLE e2 (leitor INTEGER, livro INTEGER);
INSERT INTO r2 VALUES (NULL);
INSERT INTO r2 VALUES (1);
INSERT INTO r2 VALUES (2);
INSERT INTO e2 VALUES (NULL, 1);
INSERT INTO e2 VALUES (1, NULL);
INSERT INTO e2 VALUES (1, 2);
INSERT INTO e2 VALUES (2, 3);
INSERT INTO e2 VALUES (3, NULL);
SELECT r2.id, e2.leitor, e2.livro FROM r2 INNER JOIN e2 ON r2.id = e2.leitor WHERE e2.leitor IN (SELECT sq.id FROM r2 sq);
~
> NULL | NULL | 1
> 1 | 1 | NULL
> 1 | 1 | 2
> 2 | 2 | 3
SELECT r2.id, e2.leitor, e2.livro FROM r2 INNER JOIN e2 ON r2.id = e2.leitor WHERE e2.livro IN (SELECT sq.id FROM r2 sq);
~
> NULL | NULL | 1
> 1 | 1 | NULL
> 1 | 1 | 2
CREATE INDEX e2_leitor ON e2 (leitor);
CREATE INDEX e2_livro ON e2 (livro);
SELECT r2.id, e2.leitor, e2.livro FROM r2 INNER JOIN e2 ON r2.id = e2.leitor WHERE e2.leitor IN (SELECT sq.id FROM r2 sq);
~
> NULL | NULL | 1
> 1 | 1 | NULL
> 1 | 1 | 2
> 2 | 2 | 3
SELECT r2.id, e2.leitor, e2.livro FROM r2 INNER JOIN e2 ON r2.id = e2.leitor WHERE e2.livro IN (SELECT sq.id FROM r2 sq);
~
> NULL | NULL | 1
> 1 | 1 | NULL
> 1 | 1 | 2
