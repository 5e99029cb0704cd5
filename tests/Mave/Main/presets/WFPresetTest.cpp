/*
 * Checks presets from the bottom up: typed values that own their payload, escaped paths, then
 * presets hanging in a store. The tests build small trees with Named, either detached or below
 * store.root, edit them and compare child order, path texts or a Picture of the whole tree.
 * Joining a store is what puts a subtree into the uid index, and edits made through Edit can be
 * taken back with UndoScene and repeated with RedoScene. AddChild receives raw pointers and the
 * parent keeps them, so the tests hold just detached tops in a unique_ptr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Mave/Main/presets/WFPathMaker.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/presets/WFPresetVal.h"
#include "Mave/Main/scene/RUID.h"
#include "PresetFixtures.h"

namespace {

using namespace presets_test;

// Code 0 doubles as the answer for an unknown name, and lookup is case sensitive, so "DBL" gives
// 0. Codes 1 to 12 must survive the trip to a name and back, while codes outside that range give
// "missing".
TEST(WFPresetVal, TypeNames) {
    EXPECT_EQ(WFPresetVal::WFValueTypeFromString("DBL"), 0);
    EXPECT_EQ(WFPresetVal::WFValueTypeFromString(""), 0);
    EXPECT_EQ(WFPresetVal::WFValueTypeFromString("missing"), 0);
    EXPECT_EQ(WFPresetVal::WFValueTypeFromString("null"), 1);
    EXPECT_EQ(WFPresetVal::WFValueTypeFromString("hwnd"), 12);
    for (int code = 1; code <= 12; ++code)
        EXPECT_EQ(WFPresetVal::WFValueTypeFromString(WFValueTypeName(code)), code);
    EXPECT_STREQ(WFValueTypeName(0), "missing");
    EXPECT_STREQ(WFValueTypeName(13), "missing");
    EXPECT_STREQ(WFValueTypeName(-1), "missing");
}

TEST(WFPresetVal, CopiesAreDeep) {
    double xform[12];
    for (int i = 0; i < 12; ++i) xform[i] = i + 0.5;
    std::unique_ptr<WFPresetVal> source(WFNewArrayValue("m", kWFXform, xform));
    source->SetTooltip("tip");
    WFPresetVal copy(*source);
    ASSERT_NE(copy.payload, source->payload);
    // 96 bytes are the twelve doubles of the transform, 8 bytes each.
    EXPECT_EQ(memcmp(copy.payload, source->payload, 96), 0);
    EXPECT_NE(copy.name, source->name);
    EXPECT_STREQ(copy.tooltip, "tip");
    // Writing the last element of the copy must leave the source at 11 + 0.5, which a shared
    // payload would not.
    copy.Doubles()[11] = -1;
    EXPECT_EQ(source->Doubles()[11], 11.5);

    // A string value made without text has a null payload, and copying has to keep it null, like
    // the absent tooltip.
    WFPresetVal text(kWFStr, "s");
    WFPresetVal textCopy(text);
    EXPECT_EQ(textCopy.payload, nullptr);
    EXPECT_EQ(textCopy.tooltip, nullptr);

    // The magnitude is 2^53 + 1, which a double cannot hold, so the copy fails here if the integer
    // ever passes through one.
    std::unique_ptr<WFPresetVal> big(WFNewI64Value("i", INT64_C(-9007199254740993)));
    WFPresetVal bigCopy(*big);
    EXPECT_EQ(bigCopy.number.i, INT64_C(-9007199254740993));
}

TEST(WFPresetVal, PackedColourClampsAndRoundsToEven) {
    const double rgb[3] = {300, -4, 127.5};
    std::unique_ptr<WFPresetVal> colour(WFNewArrayValue("c", kWFRgb, rgb));
    // 300 clamps to 255, -4 to 0, and 127.5 rounds to the even 128. The first component sits in
    // the lowest byte, the third is multiplied by 65536. The stored doubles stay unclamped, as the
    // next lines check.
    EXPECT_EQ(colour->number.d, 255 + 128 * 65536);
    EXPECT_EQ(colour->Doubles()[0], 300);
    EXPECT_EQ(colour->Doubles()[1], -4);
    const double half[3] = {0.5, 1.5, 2.5};
    // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    EXPECT_EQ(WFPackedColour(half), 0 + 2 * 256 + 2 * 65536);
}

TEST(WFPathMaker, EncodeAndUnpack) {
    RString encoded;
    // Without the C++ escapes the name is a/b\c. Encoding puts a backslash before the slash and
    // before the backslash, so Unpack sees one component rather than two.
    WFPathMaker::Encode("a/b\\c", encoded);
    EXPECT_STREQ(encoded.Text(), "a\\/b\\\\c");
    WFPathMaker path;
    ASSERT_EQ(path.Unpack(encoded.Text()), 1);
    EXPECT_STREQ(path.components[0].Text(), "a/b\\c");
    EXPECT_EQ(path.absolute, 0);

    // Empty components vanish, so /A//B/ comes back as /A/B. A backslash escapes just a slash or
    // another backslash; before other characters or at the end it stands for itself, and Retrieve
    // then writes it doubled. The text retrieved can therefore differ from the text unpacked.
    const struct {
        const char* path;
        int absolute;
        const char* components;  // joined by '|'
        const char* retrieved;
    } kCases[] = {
        {"/A//B/", 1, "A|B", "/A/B"},
        {"A\\xB", 0, "A\\xB", "A\\\\xB"},
        {"end\\", 0, "end\\", "end\\\\"},
        {"/", 1, "", "/"},
        {"", 0, "", ""},
        {"/User/Current/Complete\\/Preset", 1, "User|Current|Complete/Preset",
         "/User/Current/Complete\\/Preset"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // The same path object serves all cases, so Unpack must drop the old components and the
        // absolute flag. The empty path right after "/" checks this.
        path.Unpack(c.path);
        EXPECT_EQ(path.absolute, c.absolute);
        std::string joined;
        for (size_t i = 0; i < path.components.size(); ++i)
            joined += (i ? "|" : "") + std::string(path.components[i].Text());
        EXPECT_EQ(joined, c.components);
        RString back;
        path.Retrieve(back);
        EXPECT_STREQ(back.Text(), c.retrieved);
    }
}

// A store holding /User/Current/CompletePreset/Rooms and /Built-in/Current/CompletePreset/Rooms.
struct SourcesFixture : ::testing::Test {
    WFPresetStore store;
    WFPreset* user = nullptr;
    WFPreset* builtinRooms = nullptr;
    WFPreset* userRooms = nullptr;

    void SetUp() override {
        // Built-in goes in first and so is child 0 of the root, which the link test relies on when
        // it removes that source.
        WFPreset* builtin = Chain("Built-in");
        builtinRooms = builtin->children[0]->children[0]->children[0];
        user = Chain("User");
        userRooms = user->children[0]->children[0]->children[0];
    }

    // Builds the chain from the bottom while it is detached and joins it to the root last, so the
    // whole subtree enters the store in one step.
    WFPreset* Chain(const char* source) {
        WFPreset* top = Named(source);
        WFPreset* current = Named("Current", "CompletePreset");
        WFPreset* complete = Named("CompletePreset", "CompletePreset");
        complete->AddChild(Named("Rooms", "Rooms"));
        current->AddChild(complete);
        top->AddChild(current);
        store.root->AddChild(top);
        return top;
    }
};

TEST_F(SourcesFixture, FullPathNames) {
    RString path;
    userRooms->FullPathName(path);
    EXPECT_STREQ(path.Text(), "/User/Current/CompletePreset/Rooms");
    // The root adds no name of its own and yields a bare slash, whereas the top of a detached tree
    // does appear in the path. A slash inside a name is escaped.
    store.root->FullPathName(path);
    EXPECT_STREQ(path.Text(), "/");
    std::unique_ptr<WFPreset> detached(Named("top"));
    detached->AddChild(Named("a/b"));
    detached->children[0]->FullPathName(path);
    EXPECT_STREQ(path.Text(), "/top/a\\/b");
}

TEST_F(SourcesFixture, MatchesAndResolvesLinks) {
    WFPreset link;
    // No preset here is expected to have uid 12345, so the path decides: path and type agreeing
    // gives 2, name and type alone give 1, and a different type gives 0.
    link.SetLink(12345, "/Built-in/Current/CompletePreset/Rooms", "Rooms");
    EXPECT_EQ(link.MatchesLink(builtinRooms), 2);
    EXPECT_EQ(link.MatchesLink(userRooms), 1);
    std::unique_ptr<WFPreset> otherType(Named("Rooms", "Views"));
    EXPECT_EQ(link.MatchesLink(otherType.get()), 0);
    EXPECT_EQ(link.MatchesLink(nullptr), 0);
    // With a matching uid the result is 2 although the stored path still points into Built-in.
    link.linkID = userRooms->uid;
    EXPECT_EQ(link.MatchesLink(otherType.get()), 0);
    EXPECT_EQ(link.MatchesLink(userRooms), 2);

    // Resolution: by uid, else by path, else by a unique name of the type.
    WFPreset* linker = Named("L", "Rooms");
    user->AddChild(linker);
    linker->SetLink(userRooms->uid, "/nowhere/Rooms", "Rooms");
    EXPECT_EQ(linker->ResolveLink(), userRooms);
    linker->SetLink(1, "/Built-in/Current/CompletePreset/Rooms", "Rooms");
    EXPECT_EQ(linker->ResolveLink(), builtinRooms);
    linker->SetLink(1, "/gone/Rooms", "Rooms");
    EXPECT_EQ(linker->ResolveLink(), nullptr);  // two presets named Rooms
    // Removing Built-in leaves a single preset named Rooms of that type, so the search by name is
    // no longer ambiguous and succeeds.
    store.root->RemoveChild(0);
    EXPECT_EQ(linker->ResolveLink(), userRooms);
    linker->SetLink(0, "/User/Current/CompletePreset/Rooms", "Rooms");
    EXPECT_EQ(linker->ResolveLink(), nullptr);  // linkID 0 is no link
}

TEST_F(SourcesFixture, CloneFollowsLinksAndStopsOnCycles) {
    WFPreset* a = Named("A", "T");
    WFPreset* b = Named("B", "T");
    a->AppendValue(WFNewDblValue("from", 1));
    b->AppendValue(WFNewDblValue("from", 2));
    b->AddChild(Named("kid"));
    user->AddChild(a);
    user->AddChild(b);
    // A links to B and B back to A. Following the links from A has to stop at B, so the clone has
    // B's name and child, still carries B's link to A, gets a new uid and belongs to no store.
    a->SetLink(b->uid, "", "T");
    b->SetLink(a->uid, "", "T");

    std::unique_ptr<WFPreset> clone(a->Clone(2));
    EXPECT_STREQ(clone->name.Text(), "B");
    EXPECT_EQ(clone->children.count, 1);
    EXPECT_EQ(clone->store, nullptr);
    EXPECT_NE(clone->uid, b->uid);
    EXPECT_EQ(clone->linkID, a->uid);

    // A preset linking to itself clones itself.
    a->SetLink(a->uid, "", "T");
    clone.reset(a->Clone(2));
    EXPECT_STREQ(clone->name.Text(), "A");

    clone.reset(b->Clone(0));
    EXPECT_EQ(clone->children.count, 0);
    EXPECT_EQ(clone->values.count, 1);
    // The argument 1 brings the children along but does not follow the link: A has no children, so
    // the one found must come from B.
    clone.reset(b->Clone(1));
    ASSERT_EQ(clone->children.count, 1);
    EXPECT_EQ(clone->children[0]->parent, clone.get());
    EXPECT_NE(clone->children[0]->uid, b->children[0]->uid);
}

TEST(WFPreset, ValueAccess) {
    WFPreset p;
    for (const char* n : {"a", "b", "c", "d", "e"}) p.AppendValue(WFNewDblValue(n, 1));
    // Setting an existing name replaces the value in place, so "c" stays at index 2; the unknown
    // "f" further down is appended at index 5.
    p.SetValue(WFNewDblValue("c", 2.5));
    ASSERT_EQ(p.values.count, 5);
    EXPECT_STREQ(p.values[2]->name, "c");
    int out = 0;
    // Reading a double as an integer rounds halves to even: 2.5 gives 2 and, below, 3.5 gives 4,
    // where truncation would give 3.
    EXPECT_EQ(p.GetI("c", out), 1);
    EXPECT_EQ(out, 2);
    p.SetValue(WFNewDblValue("f", 3.5));
    EXPECT_STREQ(p.values[5]->name, "f");
    EXPECT_EQ(p.GetI("f", out), 1);
    EXPECT_EQ(out, 4);
    // A missing name returns 0 and must leave the caller's default untouched.
    out = 7;
    EXPECT_EQ(p.GetI("none", out), 0);
    EXPECT_EQ(out, 7);

    p.AppendValue(WFNewStrValue("s", "text"));
    p.AppendValue(new WFPresetVal(kWFStr, "empty"));
    const double rgb[3] = {1, 2, 3};
    p.AppendValue(WFNewArrayValue("colour", kWFRgb, rgb));
    RString text("old");
    EXPECT_EQ(p.GetS("s", text), 1);
    EXPECT_STREQ(text.Text(), "text");
    // A string without payload reads as empty text, and so does a colour. Both return 1 and
    // overwrite the previous text, because the result reports that the name exists, not that it is
    // a string.
    EXPECT_EQ(p.GetS("empty", text), 1);
    EXPECT_STREQ(text.Text(), "");
    EXPECT_EQ(p.GetS("colour", text), 1);
    EXPECT_STREQ(text.Text(), "");
    EXPECT_EQ(p.GetS("none", text), 0);
}

TEST(WFPreset, DetachedChildEdits) {
    std::unique_ptr<WFPreset> p(Named("p"));
    for (const char* n : {"A", "B", "C", "D"}) p->AddChild(Named(n));
    // The second argument is the place to insert before, counted while the child is still in the
    // list. Moving 0 to 2 puts A before C, giving B,A,C,D, and a target equal to the child count
    // moves to the end.
    p->MoveChild(0, 2);
    EXPECT_EQ(ChildNames(p.get()), "B,A,C,D");
    p->MoveChild(1, 0);
    p->MoveChild(3, 1);
    EXPECT_EQ(ChildNames(p.get()), "A,D,B,C");
    p->MoveChild(1, 4);
    EXPECT_EQ(ChildNames(p.get()), "A,B,C,D");
    // Indices just outside the list are ignored.
    p->RemoveChild(-1);
    p->RemoveChild(4);
    EXPECT_EQ(ChildNames(p.get()), "A,B,C,D");
    // Dropping B leaves A,C,D, X takes A's place, and Y enters at index 1.
    p->RemoveChild(1);
    p->ReplaceChild(0, Named("X"));
    p->AddChild(Named("Y"), 1);
    EXPECT_EQ(ChildNames(p.get()), "X,Y,C,D");
    EXPECT_EQ(p->children[1]->parent, p.get());
}

TEST(WFPreset, StoreMembershipFollowsSubtrees) {
    WFPresetStore store;
    WFPreset* top = Named("top");
    top->AddChild(Named("kid"));
    top->children[0]->AddChild(Named("grandkid"));
    const RUID grandkid = top->children[0]->children[0]->uid;
    store.root->AddChild(top);
    // The index counts the root too: root, top, kid and grandkid.
    EXPECT_EQ(store.Index().count, 4);
    EXPECT_EQ(store.FindByUid(grandkid), top->children[0]->children[0]);
    for (int i = 1; i < store.Index().count; ++i) EXPECT_LT(store.Index()[i - 1]->uid, store.Index()[i]->uid);

    // A preset whose uid is taken gets a new one, above every uid issued so far.
    WFPreset* twin = new WFPreset(nullptr, grandkid);
    store.root->AddChild(twin);
    EXPECT_NE(twin->uid, grandkid);
    EXPECT_EQ(twin->uid, RUID_high_water);

    // Taking out top also takes out kid and grandkid, which leaves the root and the twin.
    store.root->RemoveChild(0);
    EXPECT_EQ(store.Index().count, 2);
    EXPECT_EQ(store.FindByUid(grandkid), nullptr);
}

// Every edit in a store is undone and redone exactly.
TEST(WFPreset, UndoAndRedoEveryEdit) {
    WFPresetStore store;
    WFPreset* p = nullptr;
    // The setup is an edit of its own, so undoing a case below goes back to this tree and no
    // further.
    Edit(store, "setup", [&] {
        p = Named("p", "T");
        store.root->AddChild(p);
        for (const char* n : {"A", "B", "C", "D"}) p->AddChild(Named(n));
        p->children[1]->AddChild(Named("B1"));
        for (const char* n : {"v0", "v1", "v2"}) p->AppendValue(WFNewDblValue(n, 1));
    });
    const struct {
        const char* name;
        std::function<void()> edit;
    } kEdits[] = {
        {"name", [&] { p->SetName("renamed"); }},
        {"type", [&] { p->SetPresetType("T2"); }},
        {"description", [&] { p->SetDescription("about"); }},
        {"locked", [&] { p->SetLocked(1); }},
        {"link", [&] { p->SetLink(77, "/x/y", "Y"); }},
        {"add child", [&] { p->AddChild(Named("N"), 1); }},
        {"remove child", [&] { p->RemoveChild(1); }},
        {"replace child", [&] { p->ReplaceChild(1, Named("R")); }},
        {"move forward", [&] { p->MoveChild(0, 2); }},
        {"move back", [&] { p->MoveChild(3, 1); }},
        {"move to end", [&] { p->MoveChild(0, 4); }},
        {"append value", [&] { p->AppendValue(WFNewStrValue("s", "t")); }},
        {"insert value", [&] { p->InsertValue(0, WFNewDblValue("first", 2)); }},
        {"delete value", [&] { p->DeleteValue(1); }},
        {"replace value", [&] { p->ReplaceValue(2, WFNewDblValue("v2", 9)); }},
        {"set value", [&] { p->SetValue(WFNewDblValue("v1", 5)); }},
        {"several",
         [&] {
             // Undo has to run in reverse here: B! must be back in the tree before its name is
             // restored. Going forward, the children become A,C,D after the removal and D,A,C
             // after the move.
             p->children[1]->SetName("B!");
             p->RemoveChild(1);
             p->SetValue(WFNewDblValue("v0", 3));
             p->MoveChild(2, 0);
         }},
    };
    for (const auto& c : kEdits) {
        SCOPED_TRACE(c.name);
        const std::string before = Picture(store.root);
        const int indexed = store.Index().count;
        Edit(store, c.name, c.edit);
        const std::string after = Picture(store.root);
        // An edit that Picture did not show would make the comparisons after undo and redo pass
        // without proving anything.
        EXPECT_NE(after, before);
        store.UndoScene(0);
        EXPECT_EQ(Picture(store.root), before);
        EXPECT_EQ(store.Index().count, indexed);
        store.RedoScene();
        EXPECT_EQ(Picture(store.root), after);
        // The last undo restores the starting tree, since the indices in the next case assume
        // children A,B,C,D and values v0,v1,v2.
        store.UndoScene(0);
    }
}

TEST(WFPreset, UndoAddChildReturnsTheSameChild) {
    WFPresetStore store;
    WFPreset* child = Named("c");
    Edit(store, "add", [&] {
        store.root->AddChild(Named("a"));
        // The child must stay alive while its addition is undone, because redo has to bring back
        // this very object with the same uid, again at index 0.
        store.root->AddChild(child, 0);
    });
    const RUID uid = child->uid;
    store.UndoScene(0);
    EXPECT_EQ(store.root->children.count, 0);
    EXPECT_EQ(store.FindByUid(uid), nullptr);
    EXPECT_EQ(child->parent, nullptr);
    store.RedoScene();
    ASSERT_EQ(store.root->children.count, 2);
    EXPECT_EQ(store.root->children[0], child);
    EXPECT_EQ(store.FindByUid(uid), child);
    EXPECT_EQ(child->uid, uid);
}

TEST(WFPreset, SuspendedEditsRecordNothing) {
    WFPresetStore store;
    // suspension is a counter, raised and lowered in pairs. While it is above zero edits still
    // change the tree and the index but leave the undo stack empty.
    ++store.suspension;
    Edit(store, "quiet", [&] {
        store.root->AddChild(Named("a"));
        store.root->AddChild(Named("b"));
        store.root->children[0]->AppendValue(WFNewDblValue("v", 1));
        store.root->children[0]->DeleteValue(0);
        store.root->ReplaceChild(1, Named("c"));
        store.root->RemoveChild(0);
    });
    --store.suspension;
    EXPECT_EQ(store.undoStack.count, 0);
    EXPECT_EQ(ChildNames(store.root), "c");
    // The index must also forget a and b, the removed and the replaced child, leaving the root and
    // c.
    EXPECT_EQ(store.Index().count, 2);
}

}  // namespace
