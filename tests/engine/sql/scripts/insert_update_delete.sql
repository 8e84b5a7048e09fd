-- Rows written, changed and deleted through SQL, and what each statement reports.
@table livro codigo:INTEGER:KEY titulo:VARCHAR(20) ano:INTEGER resumo:MEMO
@table copia codigo:INTEGER titulo:VARCHAR(20) ano:INTEGER resumo:MEMO

INSERT INTO livro VALUES (1, 'Iracema', 1865, 'indianista');
= 1
INSERT INTO livro (codigo, titulo) VALUES (2, 'Dom Casmurro');
= 1
? 3 | 'Macunaima' | 1928
INSERT INTO livro (codigo, titulo, ano) VALUES (?, ?, ?);
= 1
SELECT codigo, titulo, ano, resumo FROM livro;
= 3
> 1 | Iracema | 1865 | indianista
> 2 | Dom Casmurro | NULL | NULL
> 3 | Macunaima | 1928 | NULL

-- Too few values: the error stands at the first column without one.
INSERT INTO livro (codigo, titulo, ano) VALUES (4, 'Helena');
! 11949 The number of columns must match match the number of values in INSERT SQL statement
INSERT INTO livro VALUES (1, 'outra', 1900, NULL);
! 9729 Duplicate key found in the index 'Primary' of the table 'livro'

INSERT INTO copia SELECT * FROM livro;
= 3
SELECT * FROM copia;
~
> 3 | Macunaima | 1928 | NULL
> 1 | Iracema | 1865 | indianista
> 2 | Dom Casmurro | NULL | NULL

UPDATE livro SET ano = ano + 100, titulo = titulo + '!' WHERE ano IS NOT NULL;
= 2
UPDATE livro SET resumo = NULL;
= 3
SELECT codigo, titulo, ano, resumo FROM livro;
> 1 | Iracema! | 1965 | NULL
> 2 | Dom Casmurro | NULL | NULL
> 3 | Macunaima! | 2028 | NULL

UPDATE livro SET copia.ano = 1 FROM livro, copia WHERE livro.codigo = copia.codigo;
! 11949 Only columns from the table being updated can be assigned a value in UPDATE SQL statement
UPDATE livro SET ano = 0 FROM livro, copia WHERE livro.codigo = copia.codigo AND copia.ano < 1900;
= 1
SELECT codigo FROM livro WHERE ano = 0;
> 1

-- Every key moves ahead of the reading; each row still changes once.
UPDATE livro SET codigo = codigo + 1000000;
= 3
SELECT codigo FROM livro;
> 1000001
> 1000002
> 1000003

DELETE FROM copia WHERE codigo = 2;
= 1
DELETE FROM copia;
= 2
SELECT * FROM copia;
= 0

-- A sub-select reading the table being changed answers from the rows as they were before it.
CREATE TABLE par (a INTEGER, b INTEGER);
INSERT INTO par VALUES (1, 2);
= 1
INSERT INTO par VALUES (2, 3);
= 1
INSERT INTO par VALUES (3, 9);
= 1
CREATE INDEX ib ON par (b);
DELETE FROM par WHERE a IN (SELECT b FROM par);
= 2
SELECT a, b FROM par;
> 1 | 2
