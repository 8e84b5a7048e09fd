// The access-denial tree as data and rules, apart from any widget.
//
// TDenialMenuEntry: the menu the tree is built from, groups of entries that show the captions of
// the main window's actions (DenialMenu(): seven groups, 107 entries, the about box left out).
//
// TAccessTree: one node per menu entry, in menu order, separators ("-") skipped, each holding its
// TTreeMenu record (Selecionado 0 allowed, 1 denied; MenuName the entry's name). Loading ticks
// the nodes whose text equals a stored caption exactly, letter case counting. Ticking a node ticks
// its ancestors; unticking clears the node and, for a group, its whole subtree.
#pragma once

#include <string>
#include <vector>

struct TDenialMenuEntry {
  std::string Name;
  std::string Caption;
  std::vector<TDenialMenuEntry> Entries;
};

const std::vector<TDenialMenuEntry>& DenialMenu();

struct TTreeMenu {
  int Selecionado = 0;
  std::string MenuName;
};

class TAccessTree {
 public:
  struct TNode {
    std::string Text;
    TTreeMenu Data;
    int Parent = -1;
    std::vector<int> Children;
  };

  void Build(const std::vector<TDenialMenuEntry>& menu);
  const std::vector<TNode>& Nodes() const { return nodes_; }
  // Ticks the nodes whose text is one of the captions.
  void Load(const std::vector<std::string>& captions);
  // The click on a node (a position in Nodes(); outside it, nothing).
  void Click(int node);
  // The texts of the ticked nodes, in tree order.
  std::vector<std::string> Ticked() const;

 private:
  void Add(const TDenialMenuEntry& entry, int parent);
  void Clear(int node);
  std::vector<TNode> nodes_;
};
