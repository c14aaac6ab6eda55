/*
 * Turns a refused claim on the data folder into the sentence the user reads, in Spanish or
 * English, and gives the label of the dialog's button. One sentence is chosen from the language's
 * wording by the refusal's reason and by whether the holder is stopped, and then its {name} marks
 * are filled. The phrases for the holder and for ending it carry a {pid} of their own, so they are
 * filled first and go into the sentence as finished values. The wordings are constants and no
 * state is kept between calls.
 */
#include "bootstrap/claim_refusal_text.hpp"

#include <string_view>
#include <utility>

namespace quillora {

namespace {

// One language's words: sentences with {folder}, {error}, {holder}, {within}, {end} and {pid} in them.
struct Wording {
  char decimal_mark;
  std::string_view holder;
  // After `holder`, when the holder's process is known: {pid}.
  std::string_view holder_process;
  // Used for {end} when no process id is known. With one, end_holder_process replaces this phrase,
  // whereas holder_process is added after `holder` and so brings its own leading space.
  std::string_view end_holder;
  std::string_view end_holder_process;
  std::string_view folder_unusable;
  std::string_view lock_unusable;
  // This sentence and the next two tell of a wait that ran out, so they use {holder}, {within} and
  // {end}, but not {error}.
  std::string_view holder_on_its_way_out;
  std::string_view holder_did_not_answer;
  std::string_view holder_did_not_let_go;
  // Whatever the start heard from it: a stopped process does nothing, and a plain kill is only
  // acted on once it is continued.
  std::string_view holder_stopped;
  // The dialog's one button, with its mnemonic.
  std::string_view close;
};

// The names in braces are matched exactly against the list in claim_refusal_text, so they stay
// untranslated; a misspelt one would vanish from the text.
constexpr Wording kSpanish{
    .decimal_mark = ',',
    .holder = "otra copia de Quillora",
    .holder_process = " (proceso {pid})",
    .end_holder = "termínala",
    .end_holder_process = "termina el proceso {pid}",
    .folder_unusable = "Quillora no pudo usar su carpeta de datos {folder}: {error}. Comprueba que la carpeta es tuya y "
                       "que puedes abrirla, y vuelve a abrir Quillora.",
    .lock_unusable = "Quillora no pudo bloquear su carpeta de datos {folder}: {error}. Comprueba que puedes escribir ese "
                     "archivo y vuelve a abrir Quillora.",
    .holder_on_its_way_out = "Quillora no pudo abrir su carpeta de datos {folder}: {holder} se está cerrando y no la "
                             "liberó en {within}. Espera a que termine, o {end}, y vuelve a abrir Quillora.",
    .holder_did_not_answer = "Quillora no pudo abrir su carpeta de datos {folder}: {holder} la tiene en uso y no respondió "
                             "ni la liberó en {within}. Cierra la ventana de esa copia, o {end} si no responde, y vuelve "
                             "a abrir Quillora.",
    .holder_did_not_let_go = "Quillora no pudo abrir su carpeta de datos {folder}: {holder} la tiene en uso y no la liberó "
                             "en {within}. Cierra la ventana de esa copia, o {end}, y vuelve a abrir Quillora.",
    .holder_stopped = "Quillora no pudo abrir su carpeta de datos {folder}: {holder} la tiene en uso y está detenida, así "
                      "que ni responde ni la libera, y kill {pid} solo no la termina. Reanúdala (fg en su terminal, o "
                      "kill -CONT {pid}), o termínala con kill {pid} seguido de kill -CONT {pid}, y vuelve a abrir "
                      "Quillora.",
    .close = "_Cerrar",
};

// Each sentence uses the same marks as its Spanish counterpart. The initializers must keep the
// order in which Wording declares its fields.
constexpr Wording kEnglish{
    .decimal_mark = '.',
    .holder = "another copy of Quillora",
    .holder_process = " (process {pid})",
    .end_holder = "end it",
    .end_holder_process = "end process {pid}",
    .folder_unusable = "Quillora could not use its data folder {folder}: {error}. Make sure the folder is yours and you "
                       "can open it, then start Quillora again.",
    .lock_unusable = "Quillora could not lock its data folder {folder}: {error}. Make sure you can write that file, then "
                     "start Quillora again.",
    .holder_on_its_way_out = "Quillora could not open its data folder {folder}: {holder} is closing and did not let it go "
                             "within {within}. Wait for it to end, or {end}, then start Quillora again.",
    .holder_did_not_answer = "Quillora could not open its data folder {folder}: {holder} holds it and neither answered nor "
                             "let it go within {within}. Close that copy's window, or {end} if it does not respond, then "
                             "start Quillora again.",
    .holder_did_not_let_go = "Quillora could not open its data folder {folder}: {holder} holds it and did not let it go "
                             "within {within}. Close that copy's window, or {end}, then start Quillora again.",
    .holder_stopped = "Quillora could not open its data folder {folder}: {holder} holds it and is stopped, so it neither "
                      "answers nor lets it go, and kill {pid} alone does not end it. Continue it (fg in its terminal, or "
                      "kill -CONT {pid}), or end it with kill {pid} followed by kill -CONT {pid}, then start Quillora "
                      "again.",
    .close = "_Close",
};

// `sentence` with each {name} of `values` put in; what is put in is never read for names.
std::string filled(std::string_view sentence, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // One pass over `sentence`: with pid 4321, " (process {pid})" gives " (process ", then "4321",
  // then ")".
  std::string text;
  for (std::size_t at = 0; at < sentence.size();) {
    const auto mark = sentence.find('{', at);
    // With no '{' left, `end` becomes npos as well, so the one test below covers both that case
    // and a '{' that is never closed; either way the rest is copied as it stands.
    const auto end = mark == std::string_view::npos ? mark : sentence.find('}', mark);
    if (end == std::string_view::npos) {
      text.append(sentence.substr(at));
      break;
    }
    text.append(sentence.substr(at, mark - at));
    const std::string_view name = sentence.substr(mark + 1, end - mark - 1);
    for (const auto& [known, value] : values) {
      // A name that is not in `values` adds nothing, so its mark disappears from the text.
      if (known == name) text.append(value);
    }
    // Goes on behind the mark in `sentence`, not in `text`, so a folder named "{pid}" is shown
    // under that very name.
    at = end + 1;
  }
  return text;
}

// "10 s", "0.3 s" ("0,3 s" in Spanish): a patience, to a tenth of a second.
std::string seconds_text(std::chrono::milliseconds span, char decimal_mark) {
  // Adding 50 before the integer division rounds to the nearest tenth: 250 ms gives 300 / 100 = 3
  // tenths, while 40 ms gives 0 and reads "0 s".
  const auto tenths = (span.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  // Whole seconds show no fraction: 10000 ms is 100 tenths and reads "10 s", 1500 ms is 15 tenths
  // and reads "1.5 s".
  if (tenths % 10 != 0) text += decimal_mark + std::to_string(tenths % 10);
  return text + " s";
}

std::string_view sentence_for(const ClaimRefused& refused, const Wording& words) {
  // Being stopped outranks the reason, but only with a known pid, because that sentence has the
  // user run kill on it. Without a pid the reason decides.
  if (refused.holder_stopped && refused.holder_pid) return words.holder_stopped;
  switch (refused.reason) {
    case ClaimRefused::Reason::FolderUnusable:
      return words.folder_unusable;
    case ClaimRefused::Reason::LockUnusable:
      return words.lock_unusable;
    case ClaimRefused::Reason::HolderOnItsWayOut:
      return words.holder_on_its_way_out;
    case ClaimRefused::Reason::HolderDidNotAnswer:
      return words.holder_did_not_answer;
    // Leaves the switch for the return below, which also serves a value outside the enumerators.
    // Having no default lets the compiler warn about a reason added later.
    case ClaimRefused::Reason::HolderDidNotLetGo:
      break;
  }
  return words.holder_did_not_let_go;
}

// Any language but En reads Spanish.
const Wording& wording_in(AppLanguage language) { return language == AppLanguage::En ? kEnglish : kSpanish; }

}  // namespace

std::string claim_refusal_text(const ClaimRefused& refused, AppLanguage language) {
  const Wording& words = wording_in(language);
  // Empty means the process id is unknown, and both choices between phrases below test for that.
  const std::string pid = refused.holder_pid ? std::to_string(*refused.holder_pid) : std::string();
  // Fills a phrase's own {pid} before the phrase becomes a value; left to the outer call, it would
  // reach the user as a literal "{pid}".
  const auto with_pid = [&](std::string_view sentence) { return filled(sentence, {{"pid", pid}}); };
  // In English with pid 4321, {holder} becomes "another copy of Quillora (process 4321)" and {end}
  // "end process 4321"; without a pid they are "another copy of Quillora" and "end it". Values the
  // chosen sentence has no mark for go unused.
  return filled(sentence_for(refused, words),
                {{"folder", refused.folder.string()},
                 {"error", refused.error},
                 {"holder", std::string(words.holder) + (pid.empty() ? "" : with_pid(words.holder_process))},
                 {"within", seconds_text(refused.patience, words.decimal_mark)},
                 {"end", pid.empty() ? std::string(words.end_holder) : with_pid(words.end_holder_process)},
                 {"pid", pid}});
}

// The view points at a string literal, so it stays valid after the call.
std::string_view refusal_dialog_close_label(AppLanguage language) { return wording_in(language).close; }

}  // namespace quillora
