#include "bootstrap/claim_refusal_text.hpp"

namespace quillora {

namespace {

// "10 s", "0.3 s" ("0,3 s" in Spanish): a patience, to a tenth of a second.
std::string seconds_text(std::chrono::milliseconds span, AppLanguage language) {
  const auto tenths = (span.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += (language == AppLanguage::Es ? "," : ".") + std::to_string(tenths % 10);
  return text + " s";
}

std::string spanish(const ClaimRefused& refused) {
  const std::string folder = refused.folder.string();
  const std::string within = seconds_text(refused.patience, AppLanguage::Es);
  const std::string pid = refused.holder_pid ? std::to_string(*refused.holder_pid) : std::string();
  const std::string holder = "otra copia de Quillora" + (pid.empty() ? "" : " (proceso " + pid + ")");
  const std::string end_it = pid.empty() ? "termínala" : "termina el proceso " + pid;
  switch (refused.reason) {
    case ClaimRefused::Reason::FolderUnusable:
      return "Quillora no pudo usar su carpeta de datos " + folder + ": " + refused.error +
             ". Comprueba que la carpeta es tuya y que puedes abrirla, y vuelve a abrir Quillora.";
    case ClaimRefused::Reason::LockUnusable:
      return "Quillora no pudo bloquear su carpeta de datos " + folder + ": " + refused.error +
             ". Comprueba que puedes escribir ese archivo y vuelve a abrir Quillora.";
    case ClaimRefused::Reason::HolderOnItsWayOut:
      return "Quillora no pudo abrir su carpeta de datos " + folder + ": " + holder + " se está cerrando y no la liberó en " +
             within + ". Espera a que termine, o " + end_it + ", y vuelve a abrir Quillora.";
    case ClaimRefused::Reason::HolderDidNotAnswer:
      return "Quillora no pudo abrir su carpeta de datos " + folder + ": " + holder +
             " la tiene en uso y no respondió ni la liberó en " + within + ". Cierra la ventana de esa copia, o " + end_it +
             " si no responde, y vuelve a abrir Quillora.";
    case ClaimRefused::Reason::HolderDidNotLetGo:
      break;
  }
  return "Quillora no pudo abrir su carpeta de datos " + folder + ": " + holder + " la tiene en uso y no la liberó en " +
         within + ". Cierra la ventana de esa copia, o " + end_it + ", y vuelve a abrir Quillora.";
}

std::string english(const ClaimRefused& refused) {
  const std::string folder = refused.folder.string();
  const std::string within = seconds_text(refused.patience, AppLanguage::En);
  const std::string pid = refused.holder_pid ? std::to_string(*refused.holder_pid) : std::string();
  const std::string holder = "another copy of Quillora" + (pid.empty() ? "" : " (process " + pid + ")");
  const std::string end_it = pid.empty() ? "end it" : "end process " + pid;
  switch (refused.reason) {
    case ClaimRefused::Reason::FolderUnusable:
      return "Quillora could not use its data folder " + folder + ": " + refused.error +
             ". Make sure the folder is yours and you can open it, then start Quillora again.";
    case ClaimRefused::Reason::LockUnusable:
      return "Quillora could not lock its data folder " + folder + ": " + refused.error +
             ". Make sure you can write that file, then start Quillora again.";
    case ClaimRefused::Reason::HolderOnItsWayOut:
      return "Quillora could not open its data folder " + folder + ": " + holder + " is closing and did not let it go within " +
             within + ". Wait for it to end, or " + end_it + ", then start Quillora again.";
    case ClaimRefused::Reason::HolderDidNotAnswer:
      return "Quillora could not open its data folder " + folder + ": " + holder +
             " holds it and neither answered nor let it go within " + within + ". Close that copy's window, or " + end_it +
             " if it does not respond, then start Quillora again.";
    case ClaimRefused::Reason::HolderDidNotLetGo:
      break;
  }
  return "Quillora could not open its data folder " + folder + ": " + holder + " holds it and did not let it go within " +
         within + ". Close that copy's window, or " + end_it + ", then start Quillora again.";
}

}  // namespace

std::string claim_refusal_text(const ClaimRefused& refused, AppLanguage language) {
  return language == AppLanguage::En ? english(refused) : spanish(refused);
}

}  // namespace quillora
