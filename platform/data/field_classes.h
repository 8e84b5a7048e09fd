// The field class the framework makes for each field type when a dataset creates its fields
// from definitions.
#pragma once

#include "platform/data/db_types.h"

class TComponent;
class TField;

// nullptr for the types no field class presents (ftUnknown, ftCursor, ftADT, ...).
TField* (*DefaultFieldClass(TFieldType type))(TComponent* owner);
