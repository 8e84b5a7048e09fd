-- The plain columns of each result row are copied from the source rows: every kind of column,
-- columns of two tables with the same names in a different order, a text that fills its column,
-- the NULL columns of an outer join's unmatched row, and a memo.
@table autor n:INTEGER:KEY nome:VARCHAR(6) nasc:DATE vivo:BOOLEAN peso:FLOAT bio:MEMO
@table livro titulo:VARCHAR(12) n:INTEGER paginas:SMALLINT total:LARGEINT
INSERT INTO autor VALUES (1, 'Ana', CAST('1950-03-04' AS DATE), TRUE, 61.5, 'poeta');
INSERT INTO autor VALUES (2, 'Bruno6', NULL, FALSE, NULL, NULL);
INSERT INTO autor VALUES (3, NULL, CAST('1980-12-31' AS DATE), NULL, 70, 'contista');
INSERT INTO livro VALUES ('Versos', 1, 120, 5000000000);
INSERT INTO livro VALUES ('Doze letras', 1, NULL, 7);
INSERT INTO livro VALUES ('Contos', 3, 88, NULL);

SELECT * FROM autor ORDER BY n;
> 1 | Ana | 1950-03-04 | True | 61.5 | poeta
> 2 | Bruno6 | NULL | False | NULL | NULL
> 3 | NULL | 1980-12-31 | NULL | 70 | contista
SELECT livro.n AS ln, autor.n AS an, titulo, nome, paginas, total, bio FROM autor, livro WHERE autor.n = livro.n ORDER BY titulo;
> 3 | 3 | Contos | NULL | 88 | NULL | contista
> 1 | 1 | Doze letras | Ana | NULL | 7 | poeta
> 1 | 1 | Versos | Ana | 120 | 5000000000 | poeta
SELECT autor.nome, livro.titulo, livro.n AS ln, autor.vivo, autor.n AS an FROM autor LEFT OUTER JOIN livro ON autor.n = livro.n WHERE autor.n > 1 ORDER BY an;
> Bruno6 | NULL | NULL | False | 2
> NULL | Contos | 3 | NULL | 3
-- Columns read again after a row that left them NULL.
SELECT n, nome, peso, nasc FROM autor WHERE n <> 2 OR peso IS NULL ORDER BY n DESC;
> 3 | NULL | 70 | 1980-12-31
> 2 | Bruno6 | NULL | NULL
> 1 | Ana | 61.5 | 1950-03-04
