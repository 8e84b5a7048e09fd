// What the maintenance screens (backup, restore, reorganisation, deletion of all loans) share:
// the reconnection of TDM::Database1 that leaves no dataset holding a table and the
// one-transaction unit of work whose failure is rolled back; they work under the hourglass.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/hourglass.h"

class TDM;

// Disconnects and reconnects the data module's database (which closes every dataset on it).
void ReconectaBanco(TDM& dm);

// Runs `work` in a transaction over every table of the database, committed with a flush. What
// `work` or the commit raises rolls the transaction back (errors of the rollback ignored) and is
// raised again.
void EmTransacao(TDM& dm, const std::function<void()>& work);

// The path with every "\" turned into "/".
std::string PathWithSlashes(std::string path);
