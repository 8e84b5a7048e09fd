// The receipt a circulation screen offers once its write is done: a yes/no question and, on Yes,
// the receipt screen the report library registered under its class name (TForm385 for a loan or
// a renewal, TForm387 for a return), shown modally for the loan number and, where it matters, the
// line number. A receipt nobody registered shows nothing: the write has happened either way.
#pragma once

#include <string>

class TForm;

// Asks `pergunta` (Yes and No, the confirmation icon) over `owner`; on Yes shows the named screen
// with the loan and line numbers. True when the receipt was shown.
bool OfereceRecibo(const std::string& pergunta, const std::string& tela, int numEmprestimo,
                   int numLinha, TForm* owner);
