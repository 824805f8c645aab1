// Saving and deleting presets from the window, and the refusals shown as "Preset Error".
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <nlohmann/json.hpp>

#include "app/parts/qt_text.hpp"
#include "brimvane/converter.hpp"
#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

// Drives the window's preset controls and checks the effect in three places: the drop-down with
// its form, the status line, and the JSON preset file on disk. A test fills the form and queues
// the name prompt's answer in dialogs->texts before it presses Save, then reads error boxes from
// dialogs->boxes. Boxes pile up there for the length of a test. The parameterized refusals reuse
// the same fixture and compare file, preset count and status with what they were before the press.
class PresetPanelTest : public WindowTest {
  protected:
    // Reads the file anew on each call, so two calls can be compared around a button press. A file
    // that cannot be opened gives an empty string.
    std::string file_text() const {
        std::ifstream in(preset_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // parse() throws on empty or malformed text, so a missing file ends the test with an exception
    // instead of passing as an empty object.
    nlohmann::json file_json() const { return nlohmann::json::parse(file_text()); }

    // Looks up the text as shown, so a name with control characters needs its escaped form. A
    // failed ASSERT here leaves only this helper; the calling test runs on.
    void pick(const QString& name) {
        const int index = find_by_name<QComboBox>(*window, "preset").findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        find_by_name<QComboBox>(*window, "preset").setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so it
        // is emitted by hand.
        emit find_by_name<QComboBox>(*window, "preset").activated(index);
    }
};

// A name with a line feed or a tab shows in the drop-down on one line, escaped as the status
// line shows it, and is still saved, picked and deleted by its real name.
TEST_F(PresetPanelTest, NamesWithControlCharactersShowEscapedOnOneLine) {
    const QString name = QStringLiteral("Two\nLines\tTabbed");
    dialogs->texts.emplace_back(name);
    press(QStringLiteral("Save"));
    ASSERT_TRUE(dialogs->boxes.empty());
    EXPECT_TRUE(file_json().contains(to_utf8(name)));
    const QString prefix = QStringLiteral("Preset saved: ");
    ASSERT_TRUE(status().startsWith(prefix));
    // The escaped form is taken from the status line, not spelled out here; the checks below tie
    // the drop-down to it and show that it differs from the real name.
    const QString shown = status().mid(prefix.size());
    QComboBox& combo = find_by_name<QComboBox>(*window, "preset");
    EXPECT_EQ(combo.currentText(), shown);
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')) || shown.contains(QLatin1Char('\t')));
    EXPECT_NE(shown, name);

    // Leaving the preset first means the status checked below must come from picking it again, not
    // from the save.
    pick(QStringLiteral("Web Pack"));
    const int index = combo.findText(shown);
    ASSERT_GE(index, 0);
    combo.setCurrentIndex(index);
    emit combo.activated(index);
    EXPECT_EQ(status(), QStringLiteral("Custom preset."));
    press(QStringLiteral("Delete"));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_FALSE(file_json().contains(to_utf8(name)));
}

TEST_F(PresetPanelTest, SavedPresetIsStoredTrimmedSelectedAndDeletedAgain) {
    // Unsorted, with both separators and a duplicate: it is stored as 16, 64 while the field keeps
    // the typed text.
    set_entry("sizes", QStringLiteral("64, 16;16"));
    find_by_name<QCheckBox>(*window, "format_ico").setChecked(false);
    // A no-break space at the end is trimmed like any blank, and the window keeps the stored name.
    dialogs->texts.emplace_back(QString::fromUtf8("  My Kit \u00a0"));
    press(QStringLiteral("Save"));

    EXPECT_EQ(dialogs->last_title, QStringLiteral("Save Preset|Preset name:"));
    EXPECT_TRUE(dialogs->boxes.empty());
    const nlohmann::json saved = file_json().at("My Kit");
    EXPECT_EQ(saved.at("sizes"), nlohmann::json({16, 64}));
    // JSON arrays compare in order, so this also fixes the order in which the formats are written.
    EXPECT_EQ(saved.at("formats"), nlohmann::json({"png", "svg"}));
    EXPECT_EQ(saved.at("description"), "Custom preset.");
    QComboBox& combo = find_by_name<QComboBox>(*window, "preset");
    EXPECT_EQ(combo.itemText(combo.count() - 1), QStringLiteral("My Kit"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("My Kit"));
    EXPECT_EQ(status(), QStringLiteral("Preset saved: My Kit"));
    // The form is not reloaded: the sizes keep the text as typed.
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("64, 16;16"));

    // Picking it later shows the stored, cleaned list.
    pick(QStringLiteral("Web Pack"));
    pick(QStringLiteral("My Kit"));
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("16, 64"));
    EXPECT_EQ(status(), QStringLiteral("Custom preset."));

    press(QStringLiteral("Delete"));
    EXPECT_TRUE(dialogs->boxes.empty());
    EXPECT_FALSE(file_json().contains("My Kit"));
    EXPECT_EQ(combo.findText(QStringLiteral("My Kit")), -1);
    // Deleting the selected preset falls back to this one and loads it in full: sizes, formats and
    // description.
    EXPECT_EQ(combo.currentText(), QStringLiteral("Full Development Pack"));
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("32, 64, 128, 256, 512, 800, 1024"));
    // My Kit had turned ICO off, so a checked box shows that the formats were loaded too.
    EXPECT_TRUE(find_by_name<QCheckBox>(*window, "format_ico").isChecked());
    EXPECT_EQ(status(), QStringLiteral("Complete software and web development icon kit."));
}

TEST_F(PresetPanelTest, IcnsSwitchIsSavedInAPresetAndSetByOne) {
    set_entry("sizes", QStringLiteral("16, 1024"));
    set_formats({"png", "icns"});
    dialogs->texts.emplace_back(QStringLiteral("Mac"));
    press(QStringLiteral("Save"));
    EXPECT_EQ(file_json().at("Mac").at("formats"), nlohmann::json({"png", "icns"}));

    // Web Pack turns ICNS off, so the checked box after picking Mac can only come from the saved
    // preset.
    pick(QStringLiteral("Web Pack"));
    EXPECT_FALSE(find_by_name<QCheckBox>(*window, "format_icns").isChecked());
    pick(QStringLiteral("Mac"));
    EXPECT_TRUE(find_by_name<QCheckBox>(*window, "format_icns").isChecked());
    EXPECT_TRUE(find_by_name<QCheckBox>(*window, "format_png").isChecked());
    EXPECT_FALSE(find_by_name<QCheckBox>(*window, "format_ico").isChecked());
}

struct SaveCase {
    const char* name;
    const char* sizes;
    bool any_format;
    // An empty string is an answer too, distinct from none, though both end without a box.
    std::optional<const char*> answer;  // the prompt's answer; none when cancelled
    const char* message;                // the box's text; empty when nothing is shown
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

// PresetPanelTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class SaveRefusalTest : public PresetPanelTest, public ::testing::WithParamInterface<SaveCase> {};

// Sizes are checked before formats, formats before the name; only the first fault is shown.
TEST_P(SaveRefusalTest, NothingIsStored) {
    const SaveCase& c = GetParam();
    set_entry("sizes", QString::fromUtf8(c.sizes));
    set_formats(c.any_format ? std::vector<std::string>{"png", "ico", "svg"}
                             : std::vector<std::string>{});
    if (c.answer) {
        dialogs->texts.emplace_back(QString::fromUtf8(*c.answer));
    }
    // Taken after the form is filled, so the comparisons at the end cover the press of Save alone.
    const std::string before = file_text();
    const QString status_before = status();
    press(QStringLiteral("Save"));

    // A std::string makes the comparisons below go by content, not by pointer.
    const std::string expected = c.message;
    if (expected.empty()) {
        EXPECT_TRUE(dialogs->boxes.empty());
    } else {
        // Must be fatal, since the lines below index the first box.
        ASSERT_EQ(dialogs->boxes.size(), 1u);
        EXPECT_EQ(dialogs->boxes[0].kind, "error");
        EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Preset Error"));
        const std::string shown = dialogs->boxes[0].text.toStdString();
        // This word is a marker, not a message: parse_sizes() is run on the same input and must
        // throw an Error with exactly the text shown.
        if (expected == "parse_sizes") {
            EXPECT_THAT([&] { parse_sizes(c.sizes); },
                        ::testing::ThrowsMessage<Error>(::testing::StrEq(shown)));
        } else {
            EXPECT_EQ(shown, expected);
        }
    }
    EXPECT_EQ(file_text(), before);
    EXPECT_EQ(find_by_name<QComboBox>(*window, "preset").count(), 3);
    EXPECT_EQ(status(), status_before);
}

// The last two cases hold two faults each and pin the order: "x" with a blank name reports the
// sizes, a blank name without formats reports the formats.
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
        // Becomes part of the test's name, so each must be unique and hold only letters, digits
        // and underscores.
        return std::string(param_info.param.name);
    });

TEST_F(PresetPanelTest, BuiltInPresetsCannotBeDeletedButCanBeReplaced) {
    pick(QStringLiteral("Web Pack"));
    // An edit that is not saved, so a reload of the form by the refused deletion would show.
    set_entry("sizes", QStringLiteral("1, 2"));
    const std::string before = file_text();
    press(QStringLiteral("Delete"));
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Preset Error"));
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Built-in presets cannot be deleted."));
    EXPECT_EQ(find_by_name<QComboBox>(*window, "preset").currentText(), QStringLiteral("Web Pack"));
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("1, 2"));
    EXPECT_EQ(file_text(), before);

    // Saving under an existing name replaces its entry: the count stays at 3 and the description
    // becomes the custom one.
    dialogs->texts.emplace_back(QStringLiteral("Web Pack"));
    press(QStringLiteral("Save"));
    EXPECT_EQ(file_json().at("Web Pack").at("sizes"), nlohmann::json({1, 2}));
    EXPECT_EQ(file_json().at("Web Pack").at("description"), "Custom preset.");
    EXPECT_EQ(find_by_name<QComboBox>(*window, "preset").count(), 3);
    // Web Pack still counts as built in after being replaced, so a second box joins the first and
    // the entry stays.
    press(QStringLiteral("Delete"));
    EXPECT_EQ(dialogs->boxes.size(), 2u);
    EXPECT_TRUE(file_json().contains("Web Pack"));
}

}  // namespace
}  // namespace brimvane::testing
