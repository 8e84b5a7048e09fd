// The screens of the six small registers under their own names: each is one of the four generic
// screens (simple_register_screens.h) with its register's descriptor.
//
//   item types 110 112 114 116, authors 120 122 124 126, publishers 130 132 134 136, literary
//   classifications 140 142 144 146, languages 150 152 154 156, reader classes 170 172 174 176
//   (inclusion, alteration, exclusion, consultation).
#pragma once

#include "app/registers/simple_register_screens.h"

// The base class keeps only a reference to the descriptor, so kTiposDeItens has to outlive every
// TForm110. The global has static lifetime, which satisfies this; a temporary or local
// TSimpleRegister in its place would leave the screen reading a dead object.
class TForm110 : public TSimpleInclusion {
 public:
  // The base constructor already reads titles, labels and field names from the descriptor, so no
  // form may be built during static initialization, when the global could still be unfilled.
  explicit TForm110(QWidget* parent = nullptr) : TSimpleInclusion(kTiposDeItens, parent) {}
};
class TForm112 : public TSimpleAlteration {
 public:
  explicit TForm112(QWidget* parent = nullptr) : TSimpleAlteration(kTiposDeItens, parent) {}
};
// Shares its descriptor with the three other item type screens, so a changed key, table or flag
// name reaches all four at once.
class TForm114 : public TSimpleExclusion {
 public:
  explicit TForm114(QWidget* parent = nullptr) : TSimpleExclusion(kTiposDeItens, parent) {}
};
class TForm116 : public TSimpleConsultation {
 public:
  explicit TForm116(QWidget* parent = nullptr) : TSimpleConsultation(kTiposDeItens, parent) {}
};
// Differs from TForm110 in the descriptor alone. The base class picks the operation and the
// descriptor picks the register, so a wrong pairing still compiles and would write to another
// register's table.
class TForm120 : public TSimpleInclusion {
 public:
  explicit TForm120(QWidget* parent = nullptr) : TSimpleInclusion(kAutores, parent) {}
};
class TForm122 : public TSimpleAlteration {
 public:
  explicit TForm122(QWidget* parent = nullptr) : TSimpleAlteration(kAutores, parent) {}
};
class TForm124 : public TSimpleExclusion {
 public:
  explicit TForm124(QWidget* parent = nullptr) : TSimpleExclusion(kAutores, parent) {}
};
class TForm126 : public TSimpleConsultation {
 public:
  explicit TForm126(QWidget* parent = nullptr) : TSimpleConsultation(kAutores, parent) {}
};
// When the descriptor's Extra is not None, the base constructor adds the second edit; nothing has
// to be done here for it.
class TForm130 : public TSimpleInclusion {
 public:
  explicit TForm130(QWidget* parent = nullptr) : TSimpleInclusion(kEditoras, parent) {}
};
class TForm132 : public TSimpleAlteration {
 public:
  explicit TForm132(QWidget* parent = nullptr) : TSimpleAlteration(kEditoras, parent) {}
};
class TForm134 : public TSimpleExclusion {
 public:
  explicit TForm134(QWidget* parent = nullptr) : TSimpleExclusion(kEditoras, parent) {}
};
class TForm136 : public TSimpleConsultation {
 public:
  explicit TForm136(QWidget* parent = nullptr) : TSimpleConsultation(kEditoras, parent) {}
};
class TForm140 : public TSimpleInclusion {
 public:
  explicit TForm140(QWidget* parent = nullptr) : TSimpleInclusion(kClassificacoes, parent) {}
};
class TForm142 : public TSimpleAlteration {
 public:
  explicit TForm142(QWidget* parent = nullptr) : TSimpleAlteration(kClassificacoes, parent) {}
};
class TForm144 : public TSimpleExclusion {
 public:
  explicit TForm144(QWidget* parent = nullptr) : TSimpleExclusion(kClassificacoes, parent) {}
};
// A consultation has no write path, so this screen never raises the register's cache flag.
class TForm146 : public TSimpleConsultation {
 public:
  explicit TForm146(QWidget* parent = nullptr) : TSimpleConsultation(kClassificacoes, parent) {}
};
class TForm150 : public TSimpleInclusion {
 public:
  explicit TForm150(QWidget* parent = nullptr) : TSimpleInclusion(kIdiomas, parent) {}
};
class TForm152 : public TSimpleAlteration {
 public:
  explicit TForm152(QWidget* parent = nullptr) : TSimpleAlteration(kIdiomas, parent) {}
};
// The last digit follows the base class: 154 ends in 4 like 114, 124, 134, 144 and 174, the other
// exclusions.
class TForm154 : public TSimpleExclusion {
 public:
  explicit TForm154(QWidget* parent = nullptr) : TSimpleExclusion(kIdiomas, parent) {}
};
class TForm156 : public TSimpleConsultation {
 public:
  explicit TForm156(QWidget* parent = nullptr) : TSimpleConsultation(kIdiomas, parent) {}
};
// As with the other forms, a non-null parent deletes the screen with itself, while with the
// default null the creator has to.
class TForm170 : public TSimpleInclusion {
 public:
  explicit TForm170(QWidget* parent = nullptr) : TSimpleInclusion(kTurmas, parent) {}
};
class TForm172 : public TSimpleAlteration {
 public:
  explicit TForm172(QWidget* parent = nullptr) : TSimpleAlteration(kTurmas, parent) {}
};
class TForm174 : public TSimpleExclusion {
 public:
  explicit TForm174(QWidget* parent = nullptr) : TSimpleExclusion(kTurmas, parent) {}
};
class TForm176 : public TSimpleConsultation {
 public:
  explicit TForm176(QWidget* parent = nullptr) : TSimpleConsultation(kTurmas, parent) {}
};
