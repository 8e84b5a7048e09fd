// The message a save that failed shows the user.
//
// A file of the database that this system user may not write (another user's table file of mode
// 0644, a read-only file) fails every save until somebody changes its mode: another try mends
// nothing, so the engine's own words are shown, which name the file and say it is refused. Any
// other failure keeps the screen's own text.
#pragma once

#include <exception>
#include <string>

std::string MensagemDeGravacao(const std::exception& error, const std::string& padrao);
