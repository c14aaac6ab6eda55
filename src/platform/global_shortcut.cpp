/*
 * Builds the text by appending a tag for each modifier bit set, in fixed order, then the key
 * unchanged: modifiers 3 with "k" give "<Ctrl><Shift>k".
 */
#include "platform/global_shortcut.hpp"

namespace quillora {

std::string accelerator_text(const Shortcut& shortcut) {
  std::string text;
  if ((shortcut.modifiers & kShortcutControl) != 0) text += "<Ctrl>";
  if ((shortcut.modifiers & kShortcutShift) != 0) text += "<Shift>";
  if ((shortcut.modifiers & kShortcutAlt) != 0) text += "<Alt>";
  if ((shortcut.modifiers & kShortcutSuper) != 0) text += "<Super>";
  text += shortcut.key;
  return text;
}

}  // namespace quillora
