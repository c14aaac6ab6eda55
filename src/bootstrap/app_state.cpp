#include "bootstrap/app_state.hpp"

#include <utility>

#include "application/use_cases/app_settings_service.hpp"
#include "bootstrap/spotlight_window.hpp"
#include "infrastructure/clipboard/clipboard_service.hpp"
#include "infrastructure/clipboard/gtk_clipboard_access.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/key_derivation_limit.hpp"
#include "infrastructure/crypto/openssl_sha256_hasher.hpp"
#include "infrastructure/crypto/secure_password_generator.hpp"
#include "infrastructure/dialogs/credential_file_dialogs.hpp"
#include "infrastructure/dialogs/native_file_chooser.hpp"
#include "infrastructure/settings/app_settings_file_store.hpp"
#include "infrastructure/settings/gtk_controls_theme.hpp"
#include "infrastructure/storage/environment.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/storage/vault_backup_writer.hpp"
#include "infrastructure/storage/vault_file_store.hpp"
#include "infrastructure/sync/event_sink.hpp"
#include "infrastructure/sync/folder_hider.hpp"
#include "infrastructure/sync/onedrive_storage_locator.hpp"
#include "infrastructure/sync/vault_file_watcher.hpp"
#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"
#include "infrastructure/windows_hello/secret_service_protector.hpp"
#include "infrastructure/windows_hello/windows_hello_service.hpp"
#include "platform/job_runtime.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {

// The lane of key derivations has one worker per place of the derivation limit: a worker more would
// only wait at the limit, a worker less would leave a place empty while derivations queue.
static_assert(JobRuntime::kKeyDerivationWorkers == crypto::KeyDerivationLimit::kProcessPlaces);

namespace {

// The watcher's events go to every page of the running application.
class AppEventSink final : public EventSink {
 public:
  explicit AppEventSink(AppHandle& app) : app_(app) {}
  void emit(std::string_view event, std::string payload_json) override { app_.emit_to_all(event, std::move(payload_json)); }

 private:
  AppHandle& app_;
};

// An adapter that borrows the random source, kept together with a share of it so the source lives
// as long as the adapter, whoever drops the last reference first.
template <class T>
std::shared_ptr<T> with_random(const std::shared_ptr<RandomSource>& random) {
  struct Holder {
    explicit Holder(std::shared_ptr<RandomSource> source) : random(std::move(source)), object(*random) {}
    std::shared_ptr<RandomSource> random;
    T object;
  };
  auto holder = std::make_shared<Holder>(random);
  return std::shared_ptr<T>(holder, &holder->object);
}

}  // namespace

DesktopServices linux_desktop_services(AppHandle& app, const std::filesystem::path& data_dir) {
  return DesktopServices{std::make_shared<PolkitConsentVerifier>(), std::make_shared<SecretServiceProtector>(data_dir),
                         std::make_shared<GtkClipboardAccess>(app), std::make_shared<NativeFileChooser>(app),
                         std::make_shared<GtkControlsTheme>(app)};
}

Result<AppState> new_app_state(const std::filesystem::path& data_dir, AppHandle& app, DesktopServices desktop,
                               std::ostream& errors) {
  auto windows_hello = std::make_shared<WindowsHelloService>(
      data_dir / kWindowsHelloStateFileName, std::move(desktop.consent), std::move(desktop.unlock_material_protector));

  auto settings_store = std::make_shared<AppSettingsFileStore>(data_dir / kAppSettingsFileName, errors);
  const AppSettings loaded = settings_store->load();
  auto app_settings = std::make_shared<AppSettingsService>(settings_store, loaded, std::move(desktop.native_theme));

  const auto environment = std::make_shared<SystemEnvironment>();
  auto paths = StoragePaths::create(data_dir, *environment);
  if (!paths) return std::unexpected(std::move(paths.error()));

  const std::shared_ptr<RandomSource> random = std::make_shared<SystemRandomSource>();
  auto service = std::make_shared<VaultService>(VaultServicePorts{
      std::make_shared<VaultFileStore>(*paths),
      with_random<CryptoVaultCipher>(random),
      std::make_shared<ClipboardService>(std::move(desktop.clipboard)),
      with_random<CryptoTransferCipher>(random),
      std::make_shared<CredentialFileDialogs>(std::move(desktop.file_chooser)),
      std::make_shared<VaultBackupWriter>(*paths, random),
      std::make_shared<OneDriveStorageLocator>(*paths, environment, std::make_shared<DotNameFolderHider>()),
      std::make_shared<VaultFileWatcher>(*paths, std::make_shared<AppEventSink>(app)),
      std::move(windows_hello),
      std::make_shared<SystemUtcClock>(),
      std::make_shared<SystemMonotonicClock>(),
      random,
      std::make_shared<OpenSslSha256Hasher>(),
      // At once, whichever end it is: quick search lists the vault's names and user names above
      // every window, and must not go on showing them once the vault is locked.
      [&app] { app.post_to_main([&app] { (void)app.hide_window(kSpotlightWindowLabel); }); },
  });

  return AppState{std::move(service), with_random<SecurePasswordGenerator>(random), std::move(app_settings)};
}

}  // namespace quillora
