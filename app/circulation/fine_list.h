// The fines lists of TForm265 (to pay) and TForm266 (paid): the loan lines not deleted, returned,
// with a fine above 0, unpaid or paid, with their loan, item and reader, by reader name, reader
// number, loan and title. A filter that reads as a whole number above 0 lists that reader's;
// other text is part of the name (quotes doubled): compared as stored on the list to pay,
// upper-cased on the paid list. The amount shows as "###,##0.00".
#pragma once

#include <string>

class TClientDataSet;
class TDBGrid;

enum class TMultas { APagar, Pagas };

std::string SQLMultas(TMultas tipo, const std::string& filtro);
// The grid's columns: reader, loan, (payment date,) amount, title.
void ColunasMultas(TDBGrid& grade, TMultas tipo);
// The display labels and the amount's format on the open list.
void RotulosMultas(TClientDataSet& lista);
