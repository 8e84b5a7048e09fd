// The access denials: the tree built from the menu description, its tick rules, the exact-case
// load, and the screen's save into T02_ACES (replacing, in one transaction).
#include "app/registers/form052_access_denials.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "app/core/action_table.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/app/read_only_table_file.h"

namespace app_testing {
namespace {

// Returns the position of the first node whose caption equals the text exactly, or -1 when there
// is none. The position is the same index that the tree's Click and the form's Item take.
int Find(const TAccessTree& tree, const std::string& text) {
  for (size_t i = 0; i < tree.Nodes().size(); ++i)
    if (tree.Nodes()[i].Text == text) return static_cast<int>(i);
  return -1;
}

TEST(AccessTreeTest, TheMenuMakesSevenGroupsOf107EntriesNamedAsTheActions) {
  TAccessTree tree;
  tree.Build(DenialMenu());
  std::vector<std::string> groups;
  int leaves = 0;
  for (const auto& node : tree.Nodes()) {
    if (node.Parent < 0) {
      groups.push_back(node.Text);
    } else {
      ++leaves;
      EXPECT_TRUE(node.Children.empty());
      EXPECT_NE(node.Text, "-");
      // A menu entry may have no action of its own, so the caption is compared only when the
      // lookup finds one.
      const TActionEntry* action = FindActionEntry(node.Data.MenuName);
      if (action != nullptr) {
        EXPECT_EQ(node.Text, action->caption);
      }
    }
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"- Cadastro", "- Movimentação", "- Relatórios",
                                              "- Relatórios de Itens do Acervo",
                                              "Histórico dos Empréstimos", "- Ferramentas",
                                              "- Sistemas"}));
  EXPECT_EQ(leaves, 107);
  EXPECT_GE(Find(tree, "Envia e-mail ao Suporte Técnico"), 0);
  // A negative index means absent: the caption of SIS_Sobre has no node, so it cannot be denied.
  EXPECT_LT(Find(tree, FindActionEntry("SIS_Sobre")->caption), 0);
}

TEST(AccessTreeTest, SeparatorsAndAmpersandsLeaveTheTree) {
  TAccessTree tree;
  // Four described entries give three nodes, because the one captioned "-" is dropped. Only the
  // ampersand itself is removed, so "B & C" keeps the spaces on both sides and becomes "B  C" with
  // two.
  tree.Build({{"G", "&Grupo", {{"A", "Entrada &A", {}}, {"S", "-", {}}, {"B", "B & C", {}}}}});
  ASSERT_EQ(tree.Nodes().size(), 3u);
  EXPECT_EQ(tree.Nodes()[0].Text, "Grupo");
  EXPECT_EQ(tree.Nodes()[1].Text, "Entrada A");
  EXPECT_EQ(tree.Nodes()[2].Text, "B  C");
}

TEST(AccessTreeTest, TickRulesAndTheExactCaseLoad) {
  TAccessTree tree;
  // Nodes are numbered depth first, each group before its entries: Grupo 0, Alfa 1, Beta 2, Outro
  // 3, Gama 4. The clicks below use these numbers.
  tree.Build({{"G", "Grupo", {{"A", "Alfa", {}}, {"B", "Beta", {}}}},
              {"H", "Outro", {{"C", "Gama", {}}}}});
  tree.Click(1);  // a leaf ticks its group
  EXPECT_EQ(tree.Ticked(), (std::vector<std::string>{"Grupo", "Alfa"}));
  tree.Click(2);
  // Alfa and Beta are both ticked by now; this second click on Alfa clears it alone.
  tree.Click(1);  // unticking a leaf leaves the group and its sibling
  EXPECT_EQ(tree.Ticked(), (std::vector<std::string>{"Grupo", "Beta"}));
  tree.Click(0);  // unticking the group clears its subtree
  EXPECT_TRUE(tree.Ticked().empty());
  // An index past the last node, 4, is ignored.
  tree.Click(99);
  EXPECT_TRUE(tree.Ticked().empty());
  // "alfa" differs from "Alfa" in case and ticks nothing. Outro is ticked because it is named in
  // the list, and the result comes in tree order, not in the order loaded.
  tree.Load({"alfa", "Gama", "Outro"});
  EXPECT_EQ(tree.Ticked(), (std::vector<std::string>{"Outro", "Gama"}));
}

class AccessDenialsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
    // The screen loads and saves the rows of this user number. User 5's row is there to show that
    // a save leaves other users alone.
    DM->vConsulta = 4;
    for (const auto& [user, caption] : std::vector<std::pair<int, std::string>>{
             {4, "Inclusão de Leitores"}, {4, "inclusão de autores"}, {5, "Backup"}})
      Exec(*DM->Database1, "Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (" +
                               std::to_string(user) + ", '" + caption + "', 'N')");
  }
  // The modal call blocks until the form closes, so the test's steps are queued first and run once
  // its event loop turns.
  void Run(const std::function<void(TForm052&)>& during) {
    auto screen = CreateForm<TForm052>();
    TForm052* form = screen.get();
    QTimer::singleShot(0, form, [form, during] {
      during(*form);
      // The steps may already have closed the form, so IsLive is asked before the pointer is used.
      // A form still open is closed here, otherwise the modal call would not return.
      if (TForm::IsLive(form) && form->isVisible()) form->Close();
    });
    ShowModalAndFree(std::move(screen));
  }
  static void Click(TForm052& form, const std::string& text) {
    // TreeMenuClick takes no item, so the node has to be made current first.
    form.TreeMenu->setCurrentItem(form.Item(Find(form.Tree(), text)));
    form.TreeMenuClick();
  }
  std::vector<std::string> Rows(int user) {
    std::vector<std::string> rows = Column(
        *DM->Database1, "Select T02_Acao From T02_ACES Where T02_NumUsuario = " + std::to_string(user));
    // Sorting makes the comparison independent of row order. Capitals sort before small letters,
    // so "Inclusão" comes ahead of "inclusão".
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(AccessDenialsTest, TheUsersRowsAreReplacedByTheTickedNodes) {
  service->Answer(mrOk);
  Run([](TForm052& form) {
    // Only the exact caption ticks; its group is not ticked by the load.
    EXPECT_EQ(form.Tree().Ticked(), (std::vector<std::string>{"Inclusão de Leitores"}));
    Click(form, "Inclusão de Leitores");  // unticked
    // Ticking this entry ticks its group too, which is why "- Cadastro" is among the saved rows.
    Click(form, "Alteração de Leitores");
    form.BotaoOK->click();
  });
  EXPECT_EQ(service->Shown().back().type, mtError);
  EXPECT_EQ(service->Texts().back(),
            "As alterações nas permissões estarão disponíveis na próxima vez que você entrar no "
            "programa.");
  // The row "inclusão de autores" is gone although it never matched a node: the save drops all of
  // the user's old rows and writes just the ticked captions.
  EXPECT_EQ(Rows(4), (std::vector<std::string>{"- Cadastro", "Alteração de Leitores"}));
  EXPECT_EQ(Rows(5), (std::vector<std::string>{"Backup"}));
  service->Answer(mrOk);
  Run([](TForm052& form) {
    Click(form, "- Cadastro");  // clears the group and its entries
    EXPECT_TRUE(form.Tree().Ticked().empty());
    form.BotaoOK->click();
  });
  // With nothing ticked the save still removes the old rows and adds none.
  EXPECT_TRUE(Rows(4).empty());
}

TEST_F(AccessDenialsTest, AFailedSaveRollsBackAndKeepsTheOldRows) {
  TWorkstation other(Folder());
  ASSERT_EQ(other.Answer(), "ready");
  ASSERT_EQ(other.Ask("start"), "ok");
  // The second workstation keeps this update uncommitted. It touches only user 5's row, yet it is
  // enough to make the save for user 4 fail.
  ASSERT_EQ(other.Ask("exec Update T02_ACES Set T02_Acesso = 'N' Where T02_NumUsuario = 5"),
            "ok");
  service->Answer(mrOk);
  Run([](TForm052& form) {
    Click(form, "- Sistemas");
    form.BotaoOK->click();
    // A failed save leaves the screen open with the user's ticks, and Run closes it afterwards.
    EXPECT_TRUE(form.isVisible());
  });
  EXPECT_EQ(service->Texts(),
            (std::vector<std::string>{"Ocorreu um erro na leitura dos dados. Tente novamente."}));
  EXPECT_FALSE(DM->Database1->InTransaction());
  // The other transaction ends before the rows are read, so what is read is what the failed save
  // left behind.
  ASSERT_EQ(other.Ask("rollback"), "ok");
  EXPECT_EQ(Rows(4), (std::vector<std::string>{"Inclusão de Leitores", "inclusão de autores"}));
}

// A file of the table this workstation may not write fails every try alike: the user is told
// which, and the old rows stay.
TEST_F(AccessDenialsTest, ATableFileItMayNotWriteIsNamedAndTheOldRowsStay) {
  service->Answer(mrOk);
  {
    // The file is read-only only within this block, which therefore has to span the whole save.
    TReadOnlyTableFile file(Folder(), "T02_ACES.DAT");
    Run([](TForm052& form) {
      Click(form, "- Sistemas");
      form.BotaoOK->click();
    });
    EXPECT_EQ(service->Texts(), std::vector<std::string>{file.Refused()});
  }
  EXPECT_FALSE(DM->Database1->InTransaction());
  EXPECT_EQ(Rows(4), (std::vector<std::string>{"Inclusão de Leitores", "inclusão de autores"}));
}

}  // namespace
}  // namespace app_testing
