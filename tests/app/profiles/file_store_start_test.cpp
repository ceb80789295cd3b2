// The window started on the settings file: what a start and a save do to
// the file (the file store, on Windows the one --settings chooses; the other
// stores have their own tests).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"
#include "platform/file_settings_store.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

using ::testing::HasSubstr;

TEST(FileStoreStart, StartingTwiceLeavesTheFileByteIdentical) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("levrix-start-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.reg";
    const auto contents = [&file] {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    const auto runOnce = [&file] {
        FileSettingsStore store(file);
        testing::FormHarness h({.store = &store});
        MainForm& form = *h.form;
        const ScriptedDialogs& dialogs = h.dialogs;
        form.FormCreate();
        EXPECT_TRUE(dialogs.log.empty());
        EXPECT_EQ(form.ComboBox1.text(), "Dampf-Lok");
    };
    runOnce();
    const std::string first = contents();
    EXPECT_THAT(first, HasSubstr("[SOFTWARE\\Levrix\\WOS]"));
    const auto writtenAt = std::filesystem::last_write_time(file);
    runOnce();
    EXPECT_EQ(contents(), first);
    EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);
    std::filesystem::remove_all(dir);
}

// Every routine opens and closes its own key; the file behind them is read
// once per change by another program, not once per key.
TEST(FileStoreStart, AStartAndASaveReadTheFileOnce) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("levrix-reads-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "settings.reg";
    {
        FileSettingsStore first(file);
        profiles::ensureMinimumContent(first, profiles::kZeroPointDefault);
    }
    FileSettingsStore store(file);
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    form.FormCreate();
    form.Edit2.setText("7");
    ASSERT_TRUE(form.BitBtn3.click());
    EXPECT_EQ(profiles::readProfile(store, "Dampf-Lok").at("gas"), "7");
    EXPECT_EQ(store.fileReads(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace levrix
