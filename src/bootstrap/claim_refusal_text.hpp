#pragma once
// Why a start could not claim its data folder (platform/data_folder_claim.hpp), in words for the
// person in the language of the app preferences, with what to do next: a start refused this way
// shows it in a dialog, before any page could say it.

#include <string>
#include <string_view>

#include "domain/app_settings.hpp"
#include "platform/data_folder_claim.hpp"

namespace quillora {

std::string claim_refusal_text(const ClaimRefused& refused, AppLanguage language);

// The label of the refusal dialog's button (show_refusal_dialog), in `language`: a dialog says its
// text and its button in one language.
std::string_view refusal_dialog_close_label(AppLanguage language);

}  // namespace quillora
