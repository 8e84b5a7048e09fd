// The steps of a collection item's save that the inclusion (TForm160) and the alteration
// (TForm162) share. Each pass of a save writes one item in one transaction of DM->Database1:
//
//   the item's row applied from ClientDS1 (AplicaItem)
//   its number: the altered item's, or the one the engine just gave (UltimoNumeroAcervo, read
//     with LastAutoInc inside the same transaction)
//   its authors and index topics written from the side lists (GravaLigacoes), the alteration
//     first deleting the ones it had
//   Commit(true)
//
// Every step raises on failure; the screen rolls the pass back and tells the error's text.
#pragma once

#include <cstdint>
#include <string>

class TClientDataSet;
class TDataSet;

// The start of the failure message of a save pass; the error's own text follows.
inline constexpr const char* kErroGravacaoOriginal =
    "Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ";

// What the pass applies from the item list.
enum class TItemPendente {
  Inclusao,   // exactly one new row
  Alteracao,  // the altered row, or nothing when it was not changed
};

// Applies the item list's pending change and raises unless exactly what `pendente` says was
// applied (so a pass never reads a number that is not its own item's).
void AplicaItem(TClientDataSet& itens, TItemPendente pendente);
// The number the engine gave the last item inserted in this transaction (LastAutoInc of
// T09_ACER, through DM->Query0).
int32_t UltimoNumeroAcervo();
// Writes the links of item `numero`: one T10_AUAC row per author of `autores` and one T12_INDC
// row per topic of `topicos` that is not blank (a page that is not a number is written 0).
// `apagaAntes` deletes the item's links first.
void GravaLigacoes(int32_t numero, TClientDataSet& autores, TClientDataSet& topicos,
                   bool apagaAntes);
// Joins `numero` to a list of numbers with ", ".
void JuntaNumero(std::string& lista, int32_t numero);
// Copies the current row of `modelo` into the row being edited in `item`, field by field in the
// same position, all but the item number (T09_NumAcervo).
void CopiaItem(TDataSet& modelo, TDataSet& item);
