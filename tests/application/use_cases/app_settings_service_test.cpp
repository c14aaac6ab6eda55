/*
 * Checks how AppSettingsService holds, saves and announces the language and theme, over a fake
 * store that records saves and can be told to fail or throw. A setter given a new value saves both
 * settings together, and the held pair changes only once that save succeeds. Native controls hear
 * of the theme at construction and after each saved change of it.
 */
#include "application/use_cases/app_settings_service.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_app_settings_store.hpp"

namespace quillora {
namespace {

using testing::FakeAppSettingsStore;

class AppSettingsServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAppSettingsStore> store = std::make_shared<FakeAppSettingsStore>();
};

TEST_F(AppSettingsServiceTest, StartsWithWhatTheStoreLoaded) {
  // A default AppSettings is Es and Dark, which the later tests count on.
  EXPECT_EQ(AppSettingsService(store, AppSettings{}).get(), (AppSettings{AppLanguage::Es, AppTheme::Dark}));
  EXPECT_EQ(AppSettingsService(store, AppSettings{AppLanguage::En, AppTheme::Light}).get(),
            (AppSettings{AppLanguage::En, AppTheme::Light}));
}

TEST_F(AppSettingsServiceTest, AChangeSavesBothValuesAndAnswersTheNewSettings) {
  AppSettingsService service(store, AppSettings{});
  EXPECT_EQ(service.set_language(AppLanguage::En), (AppSettings{AppLanguage::En, AppTheme::Dark}));
  EXPECT_EQ(service.set_theme(AppTheme::System), (AppSettings{AppLanguage::En, AppTheme::System}));
  // The second save still carries En: a setter building on the starting settings would save {Es,
  // System} and lose the language.
  EXPECT_EQ(store->saved, (std::vector<AppSettings>{{AppLanguage::En, AppTheme::Dark},
                                                    {AppLanguage::En, AppTheme::System}}));
  EXPECT_EQ(service.get(), (AppSettings{AppLanguage::En, AppTheme::System}));
}

TEST_F(AppSettingsServiceTest, SettingTheValueAlreadyHeldWritesNothing) {
  AppSettingsService service(store, AppSettings{AppLanguage::En, AppTheme::Light});
  EXPECT_EQ(service.set_language(AppLanguage::En), (AppSettings{AppLanguage::En, AppTheme::Light}));
  EXPECT_EQ(service.set_theme(AppTheme::Light), (AppSettings{AppLanguage::En, AppTheme::Light}));
  EXPECT_EQ(store->count("save"), 0);
}

TEST_F(AppSettingsServiceTest, AFailedSaveKeepsThePreviousValues) {
  AppSettingsService service(store, AppSettings{AppLanguage::En, AppTheme::Light});
  // The failure lasts until it is cleared, so this one line makes both setters below fail.
  store->fail("save", AppErrorKind::AppSettingsWriteFailure);
  auto theme = service.set_theme(AppTheme::System);
  ASSERT_FALSE(theme.has_value());
  EXPECT_EQ(theme.error().code(), "APP_SETTINGS_WRITE_FAILURE");
  auto language = service.set_language(AppLanguage::Es);
  ASSERT_FALSE(language.has_value());
  EXPECT_EQ(language.error().kind(), AppErrorKind::AppSettingsWriteFailure);
  EXPECT_EQ(service.get(), (AppSettings{AppLanguage::En, AppTheme::Light}));

  // A refused save leaves the service usable: the same change goes through once the store works.
  store->clear_failure("save");
  EXPECT_EQ(service.set_theme(AppTheme::System), (AppSettings{AppLanguage::En, AppTheme::System}));
}

// Records the themes the native controls were asked to follow, in order.
class RecordingControlsTheme final : public NativeControlsTheme {
 public:
  void follow(AppTheme theme) override { followed.push_back(theme); }
  std::vector<AppTheme> followed;
};

TEST_F(AppSettingsServiceTest, TheNativeControlsFollowTheStartingThemeAndEachSavedChangeOfIt) {
  auto controls = std::make_shared<RecordingControlsTheme>();
  AppSettingsService service(store, AppSettings{AppLanguage::Es, AppTheme::Light}, controls);
  // Asserted before any setter runs, so this entry can only come from the constructor.
  ASSERT_EQ(controls->followed, std::vector<AppTheme>{AppTheme::Light});

  ASSERT_TRUE(service.set_theme(AppTheme::Dark));
  ASSERT_TRUE(service.set_language(AppLanguage::En));  // not the theme
  ASSERT_TRUE(service.set_theme(AppTheme::Dark));      // already in force
  store->fail("save", AppErrorKind::AppSettingsWriteFailure);
  ASSERT_FALSE(service.set_theme(AppTheme::Light));  // not saved: still dark
  store->clear_failure("save");
  ASSERT_TRUE(service.set_theme(AppTheme::System));
  // Of the five setter calls, two add an entry. Following the theme before saving it would leave
  // an extra Light between Dark and System.
  EXPECT_EQ(controls->followed, (std::vector<AppTheme>{AppTheme::Light, AppTheme::Dark, AppTheme::System}));
}

TEST_F(AppSettingsServiceTest, APoisonedLockReadsAsTheDefaultsAndRefusesChanges) {
  AppSettingsService service(store, AppSettings{AppLanguage::En, AppTheme::Light});
  // The store throws only once, so the refusal further down comes from the poisoned lock, not from
  // the store: hence SessionUnavailable and not a write failure.
  store->throw_once("save");
  EXPECT_THROW((void)service.set_theme(AppTheme::System), std::runtime_error);
  EXPECT_EQ(service.get(), AppSettings{});
  auto change = service.set_language(AppLanguage::Es);
  ASSERT_FALSE(change.has_value());
  EXPECT_EQ(change.error().kind(), AppErrorKind::SessionUnavailable);
}

}  // namespace
}  // namespace quillora
