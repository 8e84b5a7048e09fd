// The bar along the bottom of the backup, restore, reorganisation and style screens: "OK" and
// "Fechar" at the right, in that order on every desktop (a dialog button box would reorder them
// by the desktop's custom).
#pragma once

#include <functional>

class QBoxLayout;
class QPushButton;
class TForm;

// Adds the bar to `column`; the buttons are named BotaoOK and BotaoFechar. OK runs `ok` as the
// screen's work (screen_work.h: neither button is pressed again, nor the screen closed, until it
// ends), Fechar closes `form`.
void AdicionaBarraOKFechar(TForm& form, QBoxLayout& column, QPushButton*& botaoOK,
                           QPushButton*& botaoFechar, std::function<void()> ok);
