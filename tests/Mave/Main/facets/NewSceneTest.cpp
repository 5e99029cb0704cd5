#include <gtest/gtest.h>

#include <regex>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/QvoI.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

// A new scene made over a preference store reset to its defaults.
class NewScene : public prefs_test::DefaultPrefsTest {
  protected:
    void SetUp() override {
        DefaultPrefsTest::SetUp();
        app.NewScene();
    }
    std::string Text(int field) const {
        RString out;
        app.GetRS(out, 0, field);
        return out.Text();
    }

    QvoI app{1, nullptr};
};

TEST_F(NewScene, StampsItsCreationTimeIntoBothTimeFields) {
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dGMT\))");
    for (int field : {scenef::kCreated, scenef::kModified}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(app.GetSafeType(0, field), DT_STR);
        EXPECT_TRUE(std::regex_match(Text(field), stamp)) << Text(field);
    }
    EXPECT_EQ(Text(scenef::kSceneInfo), "[[QUORVISTA_SCENE_INFO]]: ");
}

// Preference 278 is stored as a fraction (its range is 0 to 1, shown times 100), and the scene keeps it as
// stored; preference 505 is a rotation order in the codes field 271 and the transforms use, 2 (YXZ).
TEST_F(NewScene, CleanupAndRotationOrderDefaultsAreTheStoredPreferences) {
    const double doubles[][2] = {{86, 2.0}, {87, 0.3}, {88, 2.0}, {90, 5.0}};
    for (const auto& d : doubles) EXPECT_EQ(app.GetD(0, static_cast<int>(d[0])), d[1]) << d[0];
    const int ints[][2] = {{89, 6}, {91, -326}, {92, 0}, {93, 1}};
    for (const auto& i : ints) EXPECT_EQ(app.GetI(0, i[0]), i[1]) << i[0];
    EXPECT_EQ(app.GetI(3, 0, 271), 2);
}

}  // namespace
