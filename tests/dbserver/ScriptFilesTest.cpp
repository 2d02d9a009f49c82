// The script files below the scripts folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "DataLayerFixture.h"
#include "dbserver/data/ScriptFiles.h"

namespace nc::test {
namespace {

using Bytes = std::vector<uint8_t>;

// These tests run the script file functions of the data layer against real folders on disk. SetUp
// points NC_SCRIPTS_DIR at a Scripts folder under the fixture's root and makes a sibling folder,
// Outside, where a stray write would show up. A test arranges files, folders or links in the two,
// calls the functions with script names, then compares the folder contents as well as the results
// or exception messages.
class ScriptFilesTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        scripts_ = root_ + "Scripts/";
        outside_ = root_ + "Outside/";
        // Just the outside folder is made here; a test that puts links or files into the scripts
        // folder directly has to create that one first.
        ASSERT_TRUE(ForceDirectoryPath(outside_));
        setenv("NC_SCRIPTS_DIR", scripts_.c_str(), 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the setting would otherwise carry over
        // into tests that run later.
        unsetenv("NC_SCRIPTS_DIR");
        DataLayerTest::TearDown();
    }
    std::string scripts_, outside_;
};

TEST_F(ScriptFilesTest, AStoredScriptGetsItsFoldersAndCompanionAndReadsBack) {
    data::StoreScriptFile("Sub\\New.vbs", Bytes{'M', 's', 'g', 'B', 'o', 'x'}, {});
    // The backslash in the name became a real subfolder, and the companion takes the script's name
    // with its extension replaced.
    EXPECT_EQ(filesIn(scripts_ + "Sub"), (std::vector<std::string>{"New.externalscripts", "New.vbs"}));
    std::string companion;
    ASSERT_TRUE(ReadFileAnsi(scripts_ + "Sub/New.externalscripts", companion));
    // A script stored without externals still gets a companion, an empty one.
    EXPECT_EQ(companion, "");
    EXPECT_TRUE(data::ScriptExists("Sub\\New.vbs"));
    EXPECT_TRUE(data::ScriptExists("Sub/New.vbs"));
    EXPECT_FALSE(data::ScriptExists("Sub\\Old.vbs"));

    data::StoreScriptFile("Deep\\Er\\lib.js", Bytes{'1'}, {"Sub\\New.vbs", "tools.js"});
    std::vector<std::string> externals;
    EXPECT_EQ(data::GetScriptFile("Deep\\Er\\lib.js", externals), Bytes{'1'});
    EXPECT_EQ(externals, (std::vector<std::string>{"Sub\\New.vbs", "tools.js"}));
    // The vector still holds the two names read for lib.js, so finding it empty afterwards shows
    // that the call clears it instead of appending.
    EXPECT_EQ(data::GetScriptFile("Sub\\New.vbs", externals).size(), 6u);
    EXPECT_TRUE(externals.empty());
    EXPECT_THROW(data::GetScriptFile("Sub\\None.vbs", externals), Exception);

    // In the order the file system lists them, each folder before its subfolders.
    std::vector<std::string> folders = data::EnumerateScriptFolders();
    // A name that is not listed yields the list's size. The order has to be checked before the
    // sort below, which would put "Deep" ahead of "Deep\Er" whatever the listing gave.
    auto at = [&](const char* f) { return std::find(folders.begin(), folders.end(), f) - folders.begin(); };
    EXPECT_LT(at("Deep"), at("Deep\\Er"));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Deep", "Deep\\Er", "Sub"}));
    data::DeleteScript("Sub\\New.vbs");
    // Deleting the script takes its companion along; otherwise the folder would not be empty and
    // could not be deleted next.
    EXPECT_TRUE(filesIn(scripts_ + "Sub").empty());
    EXPECT_THROW(data::DeleteScript("Sub\\New.vbs"), Exception);
    data::DeleteScriptFolder("Sub");
    EXPECT_THROW(data::DeleteScriptFolder("Deep"), Exception);  // not empty
    EXPECT_TRUE(IsDirectory(scripts_ + "Deep/Er"));
}

TEST_F(ScriptFilesTest, NamesThatWouldLeaveTheScriptsFolderAreRefusedByEveryOperation) {
    ASSERT_TRUE(ForceDirectoryPath(scripts_));
    // Through this link "out\x.vbs" names a file outside without containing any "..", so looking
    // at the text of a name is not enough.
    ASSERT_EQ(symlink(outside_.c_str(), (scripts_ + "out").c_str()), 0);
    WriteAnsiToFile(outside_ + "x.vbs", "secret");
    // The last name steps from Sub up to Scripts, up again to the root and down into Outside,
    // where x.vbs does exist. The empty name and the one with a leading dot are refused with the
    // same message, though neither climbs out.
    const char* names[] = {"..\\x.vbs", ".hidden.vbs", "a/../../x", "a\\..\\..\\x", "/etc/passwd", "\\etc\\x.vbs",
                           "out\\x.vbs", "out/new.vbs", "", "Sub\\..\\..\\Outside\\x.vbs"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> externals;
        for (auto op : std::initializer_list<std::function<void()>>{
                 [&] { data::StoreScriptFile(name, Bytes{'x'}, {}); }, [&] { data::GetScriptFile(name, externals); },
                 [&] { data::ScriptExists(name); }, [&] { data::DeleteScript(name); },
                 [&] { data::DeleteScriptFolder(name); }, [&] { data::StartScript(name); }}) {
            try {
                op();
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                // Comparing the message tells a refusal apart from a mere "not found", which would
                // also throw.
                EXPECT_EQ(e.Message(), "Script file names cannot contain relative paths");
            }
        }
    }
    std::string kept;
    ASSERT_TRUE(ReadFileAnsi(outside_ + "x.vbs", kept));
    // A store or delete that followed the link would have overwritten or removed this file.
    EXPECT_EQ(kept, "secret");
    EXPECT_EQ(filesIn(outside_), std::vector<std::string>{"x.vbs"});
    // A link to a folder outside is not listed as a folder of scripts.
    EXPECT_TRUE(data::EnumerateScriptFolders().empty());
}

TEST_F(ScriptFilesTest, ACompanionThatLeadsOutOrIsNoFileIsRefused) {
    // A folder now holds the name that the companion of dir.js needs.
    ASSERT_TRUE(ForceDirectoryPath(scripts_ + "dir.externalscripts"));
    WriteAnsiToFile(outside_ + "secret.txt", "ftp password");
    ASSERT_EQ(symlink((outside_ + "secret.txt").c_str(), (scripts_ + "x.externalscripts").c_str()), 0);
    // Writing through a dangling link would create its target, so made.txt would appear outside.
    ASSERT_EQ(symlink((outside_ + "made.txt").c_str(), (scripts_ + "y.externalscripts").c_str()), 0);  // dangling
    // Here the script itself is the link, not its companion.
    ASSERT_EQ(symlink((outside_ + "made.vbs").c_str(), (scripts_ + "z.vbs").c_str()), 0);
    // The message depends on where the link ends: x leads to an existing file outside and counts
    // as a path that leaves the folder, while the dangling y and z and the folder count as no
    // script file.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"x.pas", "Script file names cannot contain relative paths"},
        {"y.pas", "\"y.externalscripts\" is not a script file"},
        {"dir.js", "\"dir.externalscripts\" is not a script file"},
        {"z.vbs", "\"z.vbs\" is not a script file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            data::StoreScriptFile(c.script, Bytes{'x'}, {"injected line"});
            ADD_FAILURE() << "stored";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // What a script reads back as its companion is no file outside either.
    WriteAnsiToFile(scripts_ + "x.pas", "begin end.");
    std::vector<std::string> externals;
    try {
        data::GetScriptFile("x.pas", externals);
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Script file names cannot contain relative paths");
    }
    // No line of the outside file reaches the caller, not even alongside the exception.
    EXPECT_TRUE(externals.empty());
    std::string kept;
    ASSERT_TRUE(ReadFileAnsi(outside_ + "secret.txt", kept));
    EXPECT_EQ(kept, "ftp password");
    EXPECT_EQ(filesIn(outside_), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(filesIn(scripts_ + "dir.externalscripts"), std::vector<std::string>{});
    // The script is absent as well: a refused companion leaves no half-stored pair behind.
    EXPECT_FALSE(FileExists(scripts_ + "y.pas"));
    EXPECT_FALSE(FileExists(scripts_ + "dir.js"));
}

// A line break in a name would make listings and the companion file's lines lie.
TEST_F(ScriptFilesTest, NamesWithControlCharactersAreRefusedByEveryOperation) {
    // The last name needs an explicit length, 3 + 1 + 4 = 8 characters, because a plain literal
    // would end at the NUL. For the same reason the array holds std::string and not char pointers.
    const std::string names[] = {"Bad\r\nName.vbs", "Sub\\x\n.vbs", "Fold\x01er\\a.vbs", "tab\t.vbs",
                                 "del\x7f.vbs", std::string("nul\0.vbs", 8)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> externals;
        for (auto op : std::initializer_list<std::function<void()>>{
                 [&] { data::StoreScriptFile(name, Bytes{'x'}, {}); }, [&] { data::GetScriptFile(name, externals); },
                 [&] { data::ScriptExists(name); }, [&] { data::DeleteScript(name); },
                 [&] { data::DeleteScriptFolder(name); }, [&] { data::StartScript(name); },
                 [&] { data::EnumerateScriptFiles(name); }}) {
            try {
                op();
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "Script and folder names cannot contain control characters");
            }
        }
    }
    // Externals are checked like names: this single entry would read back from the companion as
    // two.
    EXPECT_THROW(data::StoreScriptFile("ok.vbs", Bytes{'x'}, {"a.vbs\r\nb.vbs"}), Exception);
    EXPECT_TRUE(filesIn(scripts_).empty());
}

TEST_F(ScriptFilesTest, OnlyScriptFilesAreListed) {
    ASSERT_TRUE(ForceDirectoryPath(scripts_ + "Folder.vbs"));
    // Extensions match in any case, so a.VBS and d.Js are listed; c.txt and the bare e are not.
    for (const char* f : {"a.VBS", "b.pas", "c.txt", "d.Js", "e"}) WriteAnsiToFile(scripts_ + f, "x");
    WriteAnsiToFile(scripts_ + "Folder.vbs/inner.vbs", "x");
    // An empty name stands for the scripts folder itself here, whereas the operations on single
    // scripts refuse it.
    std::vector<std::string> files = data::EnumerateScriptFiles("");
    std::sort(files.begin(), files.end());
    // Folder.vbs is missing because it is a folder despite its extension, and inner.vbs because
    // the listing does not descend.
    EXPECT_EQ(files, (std::vector<std::string>{"a.VBS", "b.pas", "d.Js"}));
    EXPECT_EQ(data::EnumerateScriptFiles("Folder.vbs"), std::vector<std::string>{"inner.vbs"});
}

}  // namespace
}  // namespace nc::test
