/*
 * Creates the two buttons, hands them back through the reference parameters and connects them to
 * the form.
 */
#include "app/core/ok_close_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <utility>

#include "app/core/screen_work.h"
#include "platform/ui/form.h"

void AdicionaBarraOKFechar(TForm& form, QBoxLayout& column, QPushButton*& botaoOK,
                           QPushButton*& botaoFechar, std::function<void()> ok) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  botaoOK = new QPushButton("OK", &form);
  botaoOK->setObjectName("BotaoOK");
  botaoFechar = new QPushButton("Fechar", &form);
  botaoFechar->setObjectName("BotaoFechar");
  buttons->addWidget(botaoOK);
  buttons->addWidget(botaoFechar);
  column.addLayout(buttons);
  // With the form as context, the connection ends when it is destroyed. The TScreenWork object
  // lasts until run returns or raises.
  QObject::connect(botaoOK, &QPushButton::clicked, &form, [&form, run = std::move(ok)] {
    const TScreenWork work(form);
    run();
  });
  QObject::connect(botaoFechar, &QPushButton::clicked, &form, [&form] { form.Close(); });
}
