/*
 * Pins, word for word, the text a person sees when Quillora cannot claim its data folder, in
 * Spanish and in English, along with the label of the dialog's close button. Each refusal goes
 * through claim_refusal_text once per language. The reason picks the sentence, the process id adds
 * the number to name or end, and the stopped flag replaces the usual advice, whichever holder
 * reason came with it. A change of wording therefore has to be made here too, in both languages.
 */
#include "bootstrap/claim_refusal_text.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

using namespace std::chrono_literals;
using Reason = ClaimRefused::Reason;

// The cases cover each holder reason that is expected to read differently with and without a
// process id or with the stopped flag. Without an id the bracket disappears and the advice changes
// from ending process 4321 to ending that copy. A stopped holder gets the same advice for both
// reasons tried, and the wait is then not mentioned.
TEST(ClaimRefusalText, SaysWhoHoldsTheFolderAndWhatToDoInThePersonsLanguage) {
  // Expected in the text without quotation marks, which streaming a filesystem path would add.
  const std::filesystem::path folder = "/home/ana/.local/share/com.quillora.desktop";
  // The whole sentence is written out for each case and not assembled from pieces, because the
  // grammar around the process id and the wait differs between cases and languages.
  const struct {
    // Filled in the order reason, folder, detail, process id, wait and stopped. Leaving out the
    // last one gives the text for a holder that is running. The detail is empty for the holder
    // reasons; for an unusable lock or folder it is quoted in the text, and the 10 s wait given
    // there goes unsaid.
    ClaimRefused refused;
    // The decimal mark follows the language: 2500ms reads 2,5 s here and 2.5 s in English, and
    // 300ms reads 0,3 s and 0.3 s. A whole number such as 10s has no decimals in either.
    const char* spanish;
    const char* english;
  } cases[] = {
      {{Reason::HolderDidNotAnswer, folder, "", 4321, 10s},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "(proceso 4321) la tiene en uso y no respondió ni la liberó en 10 s. Cierra la ventana de esa copia, o termina el "
       "proceso 4321 si no responde, y vuelve a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "(process 4321) holds it and neither answered nor let it go within 10 s. Close that copy's window, or end process "
       "4321 if it does not respond, then start Quillora again."},
      {{Reason::HolderDidNotAnswer, folder, "", std::nullopt, 10s},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "la tiene en uso y no respondió ni la liberó en 10 s. Cierra la ventana de esa copia, o termínala si no responde, "
       "y vuelve a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "holds it and neither answered nor let it go within 10 s. Close that copy's window, or end it if it does not "
       "respond, then start Quillora again."},
      {{Reason::HolderOnItsWayOut, folder, "", 77, 2500ms},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "(proceso 77) se está cerrando y no la liberó en 2,5 s. Espera a que termine, o termina el proceso 77, y vuelve "
       "a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "(process 77) is closing and did not let it go within 2.5 s. Wait for it to end, or end process 77, then start "
       "Quillora again."},
      {{Reason::HolderOnItsWayOut, folder, "", std::nullopt, 10s},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "se está cerrando y no la liberó en 10 s. Espera a que termine, o termínala, y vuelve a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "is closing and did not let it go within 10 s. Wait for it to end, or end it, then start Quillora again."},
      {{Reason::HolderDidNotLetGo, folder, "", 4321, 300ms},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "(proceso 4321) la tiene en uso y no la liberó en 0,3 s. Cierra la ventana de esa copia, o termina el proceso "
       "4321, y vuelve a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "(process 4321) holds it and did not let it go within 0.3 s. Close that copy's window, or end process 4321, then "
       "start Quillora again."},
      // Stopped, it does nothing until continued, whatever it said before: a plain kill is not enough.
      {{Reason::HolderDidNotAnswer, folder, "", 4321, 10s, true},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "(proceso 4321) la tiene en uso y está detenida, así que ni responde ni la libera, y kill 4321 solo no la "
       "termina. Reanúdala (fg en su terminal, o kill -CONT 4321), o termínala con kill 4321 seguido de kill -CONT "
       "4321, y vuelve a abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "(process 4321) holds it and is stopped, so it neither answers nor lets it go, and kill 4321 alone does not end "
       "it. Continue it (fg in its terminal, or kill -CONT 4321), or end it with kill 4321 followed by kill -CONT 4321, "
       "then start Quillora again."},
      {{Reason::HolderOnItsWayOut, folder, "", 77, 2500ms, true},
       "Quillora no pudo abrir su carpeta de datos /home/ana/.local/share/com.quillora.desktop: otra copia de Quillora "
       "(proceso 77) la tiene en uso y está detenida, así que ni responde ni la libera, y kill 77 solo no la termina. "
       "Reanúdala (fg en su terminal, o kill -CONT 77), o termínala con kill 77 seguido de kill -CONT 77, y vuelve a "
       "abrir Quillora.",
       "Quillora could not open its data folder /home/ana/.local/share/com.quillora.desktop: another copy of Quillora "
       "(process 77) holds it and is stopped, so it neither answers nor lets it go, and kill 77 alone does not end it. "
       "Continue it (fg in its terminal, or kill -CONT 77), or end it with kill 77 followed by kill -CONT 77, then start "
       "Quillora again."},
      {{Reason::LockUnusable, folder, "/home/ana/.local/share/com.quillora.desktop/instance.lock: Is a directory",
        std::nullopt, 10s},
       "Quillora no pudo bloquear su carpeta de datos /home/ana/.local/share/com.quillora.desktop: "
       "/home/ana/.local/share/com.quillora.desktop/instance.lock: Is a directory. Comprueba que puedes escribir ese "
       "archivo y vuelve a abrir Quillora.",
       "Quillora could not lock its data folder /home/ana/.local/share/com.quillora.desktop: "
       "/home/ana/.local/share/com.quillora.desktop/instance.lock: Is a directory. Make sure you can write that file, "
       "then start Quillora again."},
      {{Reason::FolderUnusable, folder, "Permission denied", std::nullopt, 10s},
       "Quillora no pudo usar su carpeta de datos /home/ana/.local/share/com.quillora.desktop: Permission denied. "
       "Comprueba que la carpeta es tuya y que puedes abrirla, y vuelve a abrir Quillora.",
       "Quillora could not use its data folder /home/ana/.local/share/com.quillora.desktop: Permission denied. Make "
       "sure the folder is yours and you can open it, then start Quillora again."},
  };
  // The cases carry no label; on a mismatch gtest prints both texts, which is enough to tell which
  // one failed.
  for (const auto& c : cases) {
    // Both calls get the same refusal, so the language is the only thing that can change the
    // answer. The folder, the detail and the kill commands stay as they are in both.
    EXPECT_EQ(claim_refusal_text(c.refused, AppLanguage::Es), c.spanish);
    EXPECT_EQ(claim_refusal_text(c.refused, AppLanguage::En), c.english);
  }
}

// Under a locale of another language than the text's, the toolkit's own label would be in the locale's.
TEST(ClaimRefusalText, TheDialogsButtonIsInTheTextsLanguage) {
  // The leading underscore belongs to the label: it is the usual toolkit mark for a mnemonic,
  // which makes C the access key in both languages.
  EXPECT_EQ(refusal_dialog_close_label(AppLanguage::Es), "_Cerrar");
  EXPECT_EQ(refusal_dialog_close_label(AppLanguage::En), "_Close");
}

// The folder's name contains something that looks like a placeholder. If the text were filled by
// replacing marks one after another, an {end} that came in with the folder could be swapped for
// other words; it must come out unchanged.
TEST(ClaimRefusalText, AFoldersNameIsSaidAsItIs) {
  // The process id is given so that the advice to end process 9 appears in the same text as the
  // folder, and a mix-up between the two would show.
  const ClaimRefused refused{Reason::HolderDidNotLetGo, "/home/{end}/datos", "", 9, 10s};
  EXPECT_EQ(claim_refusal_text(refused, AppLanguage::En),
            "Quillora could not open its data folder /home/{end}/datos: another copy of Quillora (process 9) holds it "
            "and did not let it go within 10 s. Close that copy's window, or end process 9, then start Quillora again.");
}

}  // namespace
}  // namespace quillora
