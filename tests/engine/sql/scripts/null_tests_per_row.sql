-- Conditions tested on each row read, where IS NULL, IS NOT NULL, = NULL and <> NULL on a column
-- are answered from the record: every kind of column, mixed with other terms in any order, on
-- the target of an outer join, in UPDATE and DELETE, and with a NULL parameter.
@table item n:INTEGER:KEY baixa:DATE exclusao:DATE nome:VARCHAR(10) qtd:INTEGER ativo:BOOLEAN nota:MEMO
INSERT INTO item VALUES (1, NULL, NULL, 'um', 1, TRUE, 'a');
INSERT INTO item VALUES (2, CAST('2020-01-02' AS DATE), NULL, NULL, 2, FALSE, NULL);
INSERT INTO item VALUES (3, CAST('2020-01-03' AS DATE), CAST('2021-05-06' AS DATE), 'tres', NULL, NULL, 'c');
INSERT INTO item VALUES (4, CAST('2020-01-04' AS DATE), NULL, 'quatro', 4, TRUE, NULL);
INSERT INTO item VALUES (5, NULL, CAST('2021-05-07' AS DATE), '', 5, NULL, 'e');

-- The written-off items: two null tests joined by AND.
SELECT n FROM item WHERE exclusao IS NULL AND baixa IS NOT NULL ORDER BY n;
> 2
> 4
SELECT n FROM item WHERE baixa IS NOT NULL AND exclusao IS NULL AND nome IS NOT NULL ORDER BY n;
> 4
-- The written forms = NULL and <> NULL answer as IS NULL and IS NOT NULL.
SELECT n FROM item WHERE exclusao = NULL AND baixa <> NULL ORDER BY n;
> 2
> 4
-- Text, integer and Boolean columns; '' is stored as NULL.
SELECT n FROM item WHERE nome IS NULL AND qtd IS NOT NULL ORDER BY n;
> 2
> 5
SELECT n FROM item WHERE ativo IS NULL AND qtd IS NULL;
> 3
SELECT n FROM item WHERE ativo IS NOT NULL AND nome IS NOT NULL AND baixa IS NULL;
> 1
-- A memo decides by its BLOB.
SELECT n FROM item WHERE nota IS NULL AND baixa IS NOT NULL ORDER BY n;
> 2
> 4
SELECT n FROM item WHERE nota IS NOT NULL AND exclusao IS NULL;
> 1
-- Other terms before, between and after the null tests, a NULL Boolean counting as False.
SELECT n FROM item WHERE qtd > 1 AND exclusao IS NULL ORDER BY n;
> 2
> 4
SELECT n FROM item WHERE baixa IS NOT NULL AND qtd < 4 AND exclusao IS NULL;
> 2
SELECT n FROM item WHERE exclusao IS NULL AND ativo;
~
> 1
> 4
SELECT n FROM item WHERE ativo AND nome IS NOT NULL AND qtd * 2 > 2;
> 4
SELECT n FROM item WHERE (exclusao IS NULL AND baixa IS NULL) OR qtd = 5 ORDER BY n;
> 1
> 5
SELECT n FROM item WHERE NOT (exclusao IS NULL) AND nome IS NOT NULL;
> 3
-- A NULL parameter compared with = is a null test as well.
? NULL
SELECT n FROM item WHERE nome = ? AND exclusao IS NULL;
> 2
? 4
SELECT n FROM item WHERE qtd = ? AND exclusao IS NULL;
> 4

-- The target of an outer join: its columns read as NULL on the rows without a match.
@table baixa n:INTEGER motivo:VARCHAR(10)
INSERT INTO baixa VALUES (2, 'perda');
INSERT INTO baixa VALUES (4, NULL);
SELECT item.n, baixa.n FROM item LEFT OUTER JOIN baixa ON item.n = baixa.n WHERE baixa.n IS NULL AND item.exclusao IS NULL;
> 1 | NULL
SELECT item.n FROM item LEFT OUTER JOIN baixa ON item.n = baixa.n WHERE baixa.n IS NOT NULL AND baixa.motivo IS NULL;
> 4

-- UPDATE and DELETE change the rows the same tests keep.
UPDATE item SET qtd = 0 WHERE exclusao IS NULL AND baixa IS NOT NULL;
= 2
SELECT n FROM item WHERE qtd = 0 ORDER BY n;
> 2
> 4
DELETE FROM item WHERE exclusao IS NOT NULL AND nome IS NULL;
= 1
SELECT n FROM item ORDER BY n;
> 1
> 2
> 3
> 4
