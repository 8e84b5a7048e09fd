// The user lists of the alteration (TForm062) and exclusion (TForm064) screens: the live users
// whose names begin with the filter (alteration) or contain it (exclusion), by name. The filter
// goes into the statement as typed with its quotes doubled, so a name such as D'AVILA is found
// and a filter without quotes gives the statement unchanged. The grid shows the name alone.
#pragma once

#include <string>

class TRegisterListTemplate;

enum class TUserFilter { Beginning, Containing };

// The list's statement for the screen's filter.
std::string UserListSQL(TUserFilter kind, const TRegisterListTemplate& screen);
// Sets the grid's one column and the filter label; the filter starts empty.
void PreparaListaUsuarios(TRegisterListTemplate& screen, const char* filtro);
// Opens the list on the screen; `titulo` is the name column's title.
void CarregaListaUsuarios(TRegisterListTemplate& screen, TUserFilter kind, const char* titulo);
