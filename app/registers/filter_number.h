// The number a list's filter or a screen's number field holds, as the registers and the
// circulation screens read it.
#pragma once

#include <cstdint>
#include <string>

// The whole number a filter text holds (an optional sign and digits, blanks around them
// ignored); 0 when it holds anything else or does not fit.
int32_t NumeroDoFiltro(const std::string& text);
