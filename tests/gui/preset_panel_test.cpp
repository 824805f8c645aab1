// Saving and deleting presets from the window, and the refusals shown as "Preset Error".
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QComboBox>
#include <nlohmann/json.hpp>

#include "brimvane/converter.hpp"
#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

class PresetPanelTest : public WindowTest {
  protected:
    std::string file_text() const {
        std::ifstream in(preset_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    nlohmann::json file_json() const { return nlohmann::json::parse(file_text()); }

    void pick(const QString& name) {
        const int index = window->preset_combo->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        window->preset_combo->setCurrentIndex(index);
        emit window->preset_combo->activated(index);
    }
};

TEST_F(PresetPanelTest, SavedPresetIsStoredTrimmedSelectedAndDeletedAgain) {
    window->sizes_var.set(QStringLiteral("64, 16;16"));
    window->format_vars[1].flag.set(false);
    // A no-break space at the end is trimmed like any blank, and the window keeps the stored name.
    dialogs->texts.push_back(QString::fromUtf8("  My Kit \u00a0"));
    press(QStringLiteral("Save"));

    EXPECT_EQ(dialogs->last_title, QStringLiteral("Save Preset|Preset name:"));
    EXPECT_TRUE(dialogs->boxes.empty());
    const nlohmann::json saved = file_json().at("My Kit");
    EXPECT_EQ(saved.at("sizes"), nlohmann::json({16, 64}));
    EXPECT_EQ(saved.at("formats"), nlohmann::json({"png", "svg"}));
    EXPECT_EQ(saved.at("description"), "Custom preset.");
    QComboBox& combo = *window->preset_combo;
    EXPECT_EQ(combo.itemText(combo.count() - 1), QStringLiteral("My Kit"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("My Kit"));
    EXPECT_EQ(window->preset_var.get(), QStringLiteral("My Kit"));
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Preset saved: My Kit"));
    // The form is not reloaded: the sizes keep the text as typed.
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("64, 16;16"));

    // Picking it later shows the stored, cleaned list.
    pick(QStringLiteral("Web Pack"));
    pick(QStringLiteral("My Kit"));
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("16, 64"));
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Custom preset."));

    press(QStringLiteral("Delete"));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_FALSE(file_json().contains("My Kit"));
    EXPECT_EQ(combo.findText(QStringLiteral("My Kit")), -1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Full Development Pack"));
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("32, 64, 128, 256, 512, 800, 1024"));
    EXPECT_TRUE(window->format_vars[1].flag.get());
    EXPECT_EQ(window->status_var.get(),
              QStringLiteral("Complete software and web development icon kit."));
}

struct SaveCase {
    const char* name;
    const char* sizes;
    bool any_format;
    std::optional<const char*> answer;  // the prompt's answer; none when cancelled
    const char* message;                // the box's text; empty when nothing is shown
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveRefusalTest : public PresetPanelTest, public ::testing::WithParamInterface<SaveCase> {};

// Sizes are checked before formats, formats before the name; only the first fault is shown.
TEST_P(SaveRefusalTest, NothingIsStored) {
    const SaveCase& c = GetParam();
    window->sizes_var.set(QString::fromUtf8(c.sizes));
    for (FormatVar& format : window->format_vars) {
        format.flag.set(c.any_format);
    }
    if (c.answer) {
        dialogs->texts.push_back(QString::fromUtf8(*c.answer));
    }
    const std::string before = file_text();
    const QString status = window->status_var.get();
    press(QStringLiteral("Save"));

    std::string expected = c.message;
    if (expected == "parse_sizes") {
        try {
            parse_sizes(c.sizes);
            FAIL() << "the sizes were meant to be refused";
        } catch (const Error& error) {
            expected = error.what();
        }
    }
    if (expected.empty()) {
        EXPECT_TRUE(dialogs->boxes.empty());
    } else {
        ASSERT_EQ(dialogs->boxes.size(), 1u);
        EXPECT_EQ(dialogs->boxes[0].kind, "error");
        EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Preset Error"));
        EXPECT_EQ(dialogs->boxes[0].text.toStdString(), expected);
    }
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(window->preset_combo->count(), 3);
    EXPECT_EQ(window->status_var.get(), status);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SaveRefusalTest,
    ::testing::Values(
        SaveCase{"Cancelled", "16", true, std::nullopt, ""},
        SaveCase{"EmptyName", "16", true, "", ""},
        SaveCase{"BadSizes", "16, abc", true, "Mine", "parse_sizes"},
        SaveCase{"NoSizes", "", true, "Mine", "parse_sizes"},
        SaveCase{"NoFormat", "16", false, "Mine", "Select at least one output format."},
        SaveCase{"BlankName", "16", true, "   ", "Preset name cannot be empty."},
        SaveCase{"BlankNameBadSizes", "x", true, "   ", "parse_sizes"},
        SaveCase{"BlankNameNoFormat", "16", false, "  ", "Select at least one output format."}),
    [](const ::testing::TestParamInfo<SaveCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST_F(PresetPanelTest, BuiltInPresetsCannotBeDeletedButCanBeReplaced) {
    pick(QStringLiteral("Web Pack"));
    window->sizes_var.set(QStringLiteral("1, 2"));
    const std::string before = file_text();
    press(QStringLiteral("Delete"));
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Preset Error"));
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Built-in presets cannot be deleted."));
    EXPECT_EQ(window->preset_combo->currentText(), QStringLiteral("Web Pack"));
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("1, 2"));
    EXPECT_EQ(file_text(), before);

    dialogs->texts.push_back(QStringLiteral("Web Pack"));
    press(QStringLiteral("Save"));
    EXPECT_EQ(file_json().at("Web Pack").at("sizes"), nlohmann::json({1, 2}));
    EXPECT_EQ(file_json().at("Web Pack").at("description"), "Custom preset.");
    EXPECT_EQ(window->preset_combo->count(), 3);
    press(QStringLiteral("Delete"));
    EXPECT_EQ(dialogs->boxes.size(), 2u);
    EXPECT_TRUE(file_json().contains("Web Pack"));
}

}  // namespace
}  // namespace brimvane::testing
