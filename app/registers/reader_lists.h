// The reader lists of the alteration, deletion, consultation and undo screens: live readers (or,
// for the undo, deleted ones) joined with their class. A filter read as a whole number above 0
// (blanks around it ignored, so "17 " lists reader 17) lists that reader; any other text lists
// the names that contain it, quotes doubled. The grid shows name, number, class, telephone and
// the deactivation box (the undo: the deletion date).
#pragma once

#include <cstdint>
#include <string>

#include "app/registers/filter_number.h"

class QWidget;
class TRegisterListTemplate;

enum class TReaderList { Live, Deleted };

// The list's statement for the screen's filter.
std::string ReaderListSQL(TReaderList kind, const TRegisterListTemplate& screen);
// Opens the list on the screen and sets up its grid; `titulo` is the name column's title and
// `botao` (may be null) follows the grid's visibility.
void CarregaListaLeitores(TRegisterListTemplate& screen, TReaderList kind, const char* titulo,
                          QWidget* botao = nullptr);
// Sets the grid's columns and the filter label; the filter starts empty.
void PreparaListaLeitores(TRegisterListTemplate& screen, TReaderList kind, const char* filtro);
// Keeps the joined class name out of the rows written back (after the key flags are set).
void ExcluiTurmaDaGravacao(TRegisterListTemplate& screen);
