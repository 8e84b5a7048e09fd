// The list rules every register list shares, on a client dataset:
//
// OrdenaPelaColuna: the sort of a column-title click. A calculated field changes nothing. The
// first click on a field sorts ascending by a local index named after the field; further clicks
// while that index is current flip its direction (the index is dropped and made again); a click
// on a field whose index exists but is not current makes it current again with the direction it
// had. The list then moves to its first row. Failures leave the list as it is.
//
// HaRegistroEscolhido: whether the list has a chosen row. A list left past its last row (Down
// on the last row) steps back one row and forward again first, so the last row counts as chosen.
#pragma once

class TClientDataSet;
class TField;

void OrdenaPelaColuna(TClientDataSet& list, TField* field);
bool HaRegistroEscolhido(TClientDataSet& list);
