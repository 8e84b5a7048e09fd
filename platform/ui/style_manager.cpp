/*
 * Holds the table of styles and applies one of them to the running application. SetStyle finds the
 * row by name, puts its palette and style sheet over Fusion, and last records the name that
 * ActiveStyle answers. StyleNames is built from the same table in the same order, so moving a row
 * changes what a stored position means.
 */
#include "platform/ui/style_manager.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "platform/ui/message_service.h"

namespace {

// A null `window` marks a style without colours. SetStyle tests that field alone, so a row gives
// all six colours or none.
struct StyleColors {
  const char* name;
  const char* window;     // window and panels
  const char* base;       // edits and grids
  const char* button;
  const char* text;
  const char* highlight;  // selection and the ribbon's tabs
  const char* highlighted_text;
};

// "Padrão" has no colours of its own: the platform's palette.
const StyleColors kStyles[] = {
    {"Padrão", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Aqua Graphite", "#d6d9de", "#ffffff", "#c3c8cf", "#1d1f22", "#5a6775", "#ffffff"},
    {"Aqua Light Slate", "#e4e9ef", "#ffffff", "#d0d8e2", "#1b2530", "#6d8aa8", "#ffffff"},
    {"Auric", "#2d2a26", "#3a3631", "#4a443d", "#f2e6c9", "#c9a227", "#1c1a17"},
    {"Cyan Night", "#1f2a33", "#27343f", "#2f3f4c", "#d8eef5", "#1fa5c4", "#0b1216"},
    {"Iceberg Classico", "#e8f1f7", "#ffffff", "#d3e4f0", "#13293d", "#3d8fc6", "#ffffff"},
    {"Luna", "#ece9d8", "#ffffff", "#dcd8c4", "#000000", "#316ac5", "#ffffff"},
    {"Silver", "#e0e0e3", "#ffffff", "#cfcfd4", "#202024", "#8a8a96", "#ffffff"},
    {"Slate Classico", "#3b4249", "#474f57", "#525b64", "#e6e9ec", "#7b95ab", "#101315"},
};

// Answers "Padrão" until a SetStyle succeeds.
std::string& Active() {
  static std::string active = "Padrão";
  return active;
}

// With "Luna" a selected tab is #ffffff on #316ac5, and a header section is #000000 on #dcd8c4
// with a #ece9d8 border.
QString StyleSheet(const StyleColors& style) {
  return QString(
             "QTabBar::tab:selected { background: %1; color: %2; }"
             "QHeaderView::section { background: %3; color: %4; padding: 2px; border: 1px "
             "solid %5; }"
             "QToolButton:hover { background: %1; color: %2; }")
      .arg(style.highlight, style.highlighted_text, style.button, style.text, style.window);
}

}  // namespace

const std::vector<std::string>& TStyleManager::StyleNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const StyleColors& style : kStyles) list.push_back(style.name);
    return list;
  }();
  return names;
}

const std::string& TStyleManager::ActiveStyle() {
  return Active();
}

// The name is compared byte for byte: "luna" finds nothing.
bool TStyleManager::SetStyle(const std::string& name) {
  const StyleColors* chosen = nullptr;
  for (const StyleColors& style : kStyles)
    if (name == style.name) chosen = &style;
  if (chosen == nullptr) {
    MessageService().MessageDlg("O estilo \"" + name + "\" não foi encontrado.", mtError, {mbOK});
    return false;
  }
  // Null without an application, or with one that has no widgets; the choice is then only
  // recorded.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app != nullptr) {
    // Set before the palette, since the standard palette below is asked of the style now in force.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    if (chosen->window == nullptr) {
      QApplication::setPalette(QApplication::style()->standardPalette());
      // Removes the sheet that a coloured style set earlier.
      app->setStyleSheet({});
    } else {
      QPalette palette;
      palette.setColor(QPalette::Window, QColor(chosen->window));
      palette.setColor(QPalette::WindowText, QColor(chosen->text));
      palette.setColor(QPalette::Base, QColor(chosen->base));
      palette.setColor(QPalette::AlternateBase, QColor(chosen->window));
      palette.setColor(QPalette::Text, QColor(chosen->text));
      palette.setColor(QPalette::Button, QColor(chosen->button));
      palette.setColor(QPalette::ButtonText, QColor(chosen->text));
      palette.setColor(QPalette::Highlight, QColor(chosen->highlight));
      palette.setColor(QPalette::HighlightedText, QColor(chosen->highlighted_text));
      palette.setColor(QPalette::ToolTipBase, QColor(chosen->base));
      palette.setColor(QPalette::ToolTipText, QColor(chosen->text));
      QApplication::setPalette(palette);
      app->setStyleSheet(StyleSheet(*chosen));
    }
  }
  Active() = chosen->name;
  return true;
}
