#pragma once
// Why a start could not claim its data folder (platform/data_folder_claim.hpp), in words for the
// person in the language of the app preferences, with what to do next: a start refused this way
// shows it in a dialog, before any page could say it.

#include <string>

#include "domain/app_settings.hpp"
#include "platform/data_folder_claim.hpp"

namespace quillora {

std::string claim_refusal_text(const ClaimRefused& refused, AppLanguage language);

}  // namespace quillora
