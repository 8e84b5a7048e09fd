// The check of a CPF, the Brazilian taxpayer number, by itself: eleven digits of which the last
// two are check digits. Spaces and the separators '-', '.', '/' and '_' may stand anywhere; a text
// with no digit at all passes (the field was left empty), any other character fails, and eleven
// equal digits fail although their check digits work out. TVqCheckCPF (check_cpf.h) checks an
// edit with it.
#pragma once

#include <string_view>

bool CPFValido(std::string_view text);
