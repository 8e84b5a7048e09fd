// TStyleManager: the program's visual styles, in one fixed order (a stored choice is a position
// in it): "Padrão" (the platform's own look), "Aqua Graphite", "Aqua Light Slate", "Auric",
// "Cyan Night", "Iceberg Classico", "Luna", "Silver", "Slate Classico". Each is a colour palette
// and a style sheet of our own over Qt's Fusion style. Setting a name not in the list tells the
// user and changes nothing.
#pragma once

#include <string>
#include <vector>

class TStyleManager {
 public:
  static const std::vector<std::string>& StyleNames();
  // The position of "Cyan Night", the style a new configuration starts with.
  static constexpr int kDefaultPosition = 4;
  static const std::string& ActiveStyle();
  // Applies the style of that name (exactly as listed); false, after a message, when there is
  // none.
  static bool SetStyle(const std::string& name);
};
