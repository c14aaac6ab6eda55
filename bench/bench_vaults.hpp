/*
 * Builds vault contents in memory in two ways. One function returns a new vault whose ids, texts
 * and times are computed from counters, so equal arguments give equal contents on every run. The
 * other appends to a vault its caller owns, going through the Credential factories with the
 * system's random source and clock. Neither seals or saves anything; that is left to the caller.
 */
#pragma once
// The vaults the benchmarks measure, built once here so every benchmark measures the same shapes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <variant>

#include "domain/credential.hpp"
#include "domain/vault.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora::bench {

// Repeats the four bytes of `n`, lowest first, adding each byte's index modulo 256. For 1'000'000
// (0x0F4240) the id starts 40 43 11 03. Bytes 0 to 3 escape the masks below, so different numbers
// give different ids.
inline Uuid numbered_id(std::uint32_t n) {
  Uuid id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>((n >> ((i % 4) * 8)) + i);
  // Sets the version 4 and variant bits of a random UUID, keeping the other bits of both bytes.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

// `count` web credentials (10,000 unless given) in 20 folders, each with `history_entries` replaced
// passwords: a payload of about 9.75 MB with five entries at 10,000.
inline Vault large_web_vault(std::uint32_t history_entries, std::uint32_t count = 10'000) {
  Vault vault;
  vault.id = numbered_id(0);
  vault.created_at = {1'714'550'400, 0};
  vault.updated_at = {1'714'550'400, 480'516'700};
  vault.profile = {"Ana García", "ana@example.com", std::nullopt};
  for (std::uint32_t f = 0; f < 20; ++f) {
    vault.folders.push_back({numbered_id(1'000'000 + f), SecretString("Carpeta " + std::to_string(f)),
                             vault.created_at, vault.created_at});
  }
  // The vault has id 0 and the folders start at 1'000'000. Credentials and history entries share
  // this counter and use `count * (history_entries + 1)` numbers, 60,000 for 10,000 with five
  // entries; that product must stay below 1'000'000 to keep ids distinct.
  std::uint32_t next_id = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    WebCredentialData web;
    web.url = SecretString("https://service" + n + ".example.com/login");
    web.username = SecretString("user" + n + "@example.com");
    web.password = SecretString("Q7#m" + n + "-vR2p!xL9");
    web.description = SecretString(i % 4 == 0 ? "Cuenta personal" : "");
    // 3 and 20 share no factor, so these credentials spread over all the folders: 21 goes to
    // folder 1.
    if (i % 3 == 0) web.folder_id = vault.folders[i % 20].id;
    for (std::uint32_t h = 0; h < history_entries; ++h) {
      web.password_history.push_back({numbered_id(next_id++), SecretString("Old" + n + "#" + std::to_string(h) + "pass!"),
                                      UtcInstant{1'700'000'000 + i * 60 + h, 480'516'700}});
    }
    vault.credentials.push_back({numbered_id(next_id++), SecretString("Service " + n), std::move(web), i % 7 == 0,
                                 UtcInstant{1'690'000'000 + i, 250'000'000}, UtcInstant{1'710'000'000 + i, 480'516'700}});
  }
  return vault;
}

// Appends `count` credentials to `vault`: seven web credentials in ten (half of them with a full
// password history), two cards, one note.
inline void fill_mixed_credentials(Vault& vault, std::size_t count) {
  SystemRandomSource random;
  SystemUtcClock clock;
  vault.credentials.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // The last digit picks the kind: 0 to 6 web, 7 and 8 card, 9 note.
    if (i % 10 < 7) {
      Credential web = Credential::new_web(
          random, clock, SecretString("Cuenta " + n), SecretString("https://servicio-" + n + ".example.com/login"),
          SecretString("usuario" + n + "@example.com"), SecretString("Contraseña-" + n),
          SecretString(i % 3 == 0 ? "Cuenta de trabajo compartida con el equipo" : ""), std::nullopt, i % 5 == 0);
      if (i % 2 == 0) {
        // Filled in place, before `web` is moved into the vault; every entry carries the
        // credential's own creation time.
        auto& history = std::get<WebCredentialData>(web.data).password_history;
        for (std::size_t h = 0; h < PASSWORD_HISTORY_LIMIT; ++h) {
          history.push_back(PasswordHistoryEntry::create(random, SecretString("Anterior-" + n), web.created_at));
        }
      }
      vault.credentials.push_back(std::move(web));
    } else if (i % 10 < 9) {
      vault.credentials.push_back(Credential::new_bank_card(random, clock, SecretString("Tarjeta " + n),
                                                            "Ana Pérez García", "4111 1111 1111 1111", "12/29", "123",
                                                            "1234", false));
    } else {
      vault.credentials.push_back(Credential::new_secure_note(random, clock, SecretString("Nota " + n),
                                                              SecretString(std::string(200, 'x')), std::nullopt, false));
    }
  }
}

}  // namespace quillora::bench
