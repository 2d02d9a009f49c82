// The script chooser: the form's handlers worked by a scripted person, against a scripts folder that
// the recording fake of the data service keeps in memory (its folders, files and every call), and
// the terminal chooser fed lines through a stream.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "model/generated/ServiceClients.h"
#include "objectmodel/ScriptChooser.h"
#include "model/DBServerProcs.h"
#include "objectmodel/SystemObjects.h"
#include "platform/SysUtils.h"
#include "tests/objectmodel/ModelFakes.h"

namespace nc {
namespace {

using TForm = TOpenSaveScriptForm;

// The person: answers questions and inputs in turn (No and cancel when none are left), notes every
// message, and works the form with Run.
class TScriptedUI final : public IScriptChooserUI {
public:
    // Each message is kept as one line of kind, title and text, so a test can compare the whole
    // conversation in its order.
    void ShowError(const std::string& Text, const std::string& Title) override { Shown.push_back("error " + Title + ": " + Text); }
    // The question is noted even when no answer is left, so a test can see that it was asked and
    // then answered No.
    bool AskYesNo(const std::string& Text, const std::string& Title) override {
        Shown.push_back("ask " + Title + ": " + Text);
        if (Answers.empty()) return false;
        bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    bool InputQuery(const std::string& Title, const std::string& Prompt, std::string& Value) override {
        Shown.push_back("input " + Title + ": " + Prompt);
        // An empty queue and a queued nullopt both mean cancel, and both leave Value untouched.
        // The nullopt is used up, so after {nullopt, "x"} the first question is cancelled and the
        // second gets x.
        if (Inputs.empty() || !Inputs.front()) {
            if (!Inputs.empty()) Inputs.pop_front();
            return false;
        }
        Value = *Inputs.front();
        Inputs.pop_front();
        return true;
    }
    void RunModal(TForm& Form) override {
        if (Run) Run(Form);
        // A modal form has to end with a result. If Run is not set, or leaves the form undecided,
        // the person is taken to have cancelled.
        if (Form.ModalResult() == TModalResult::mrNone) Form.CancelClick();
    }

    std::vector<std::string> Shown;
    std::deque<bool> Answers;
    std::deque<std::optional<std::string>> Inputs;
    std::function<void(TForm&)> Run;
};

// Plays the scripts folder from two containers that a test fills, folderList and files, and drives
// the form through ui. The answers read the containers at each call, so later changes count.
// Storing and deleting answer success without touching them, which means that what a test sees
// change in the tree or the list is the form's own doing.
class ScriptChooser : public test::ModelFakes {
protected:
    // A scripts folder: its folders (paths without a final "\") and files by folder ("" the root).
    void SetUp() override {
        auto text = [](const TJsonNode& in, const char* name) { return in[name].get<std::string>(); };
        // Folder paths arrive with a final "\" and in any case. "A\B\" becomes "a\b", so the keys
        // of files have to be written in lower case and without the final "\".
        auto folderOf = [](std::string path) {
            while (!path.empty() && path.back() == '\\') path.pop_back();
            return LowerCase(path);
        };
        data().SetAnswer("EnumerateScriptFolders", [this](const TJsonNode&) {
            TJsonNode list = TJsonNode::array();
            for (const std::string& f : folderList) list.push_back(f);
            return result(list);
        });
        data().SetAnswer("EnumerateScriptFiles", [this, text, folderOf](const TJsonNode& in) {
            TJsonNode list = TJsonNode::array();
            // Looking up an unknown folder adds an empty entry to the map, so it lists as a folder
            // without files and not as an error.
            for (const std::string& f : files[folderOf(text(in, "Path"))]) list.push_back(f);
            return result(list);
        });
        data().SetAnswer("ScriptExists", [this, text](const TJsonNode& in) {
            std::string path = LowerCase(text(in, "ScriptFileName"));
            // "a\old.js" splits into folder "a" and name "old.js". Without a backslash the
            // position is npos, and adding 1 wraps to 0, so the whole path is the name and the
            // folder is the root.
            size_t cut = path.rfind('\\');
            std::string folder = cut == std::string::npos ? "" : path.substr(0, cut), name = path.substr(cut + 1);
            for (const std::string& f : files[folder])
                if (LowerCase(f) == name) return result(true);
            return result(false);
        });
        data().SetAnswer("StoreScriptFile", [](const TJsonNode&) { return TJsonNode::object(); });
        data().SetAnswer("DeleteScript", [](const TJsonNode&) { return TJsonNode::object(); });
        data().SetAnswer("DeleteScriptFolder", [](const TJsonNode&) { return TJsonNode::object(); });
    }

    // The tree as text: each node, its children in brackets.
    static std::string tree(const TForm::TFolderNode& n) {
        std::string s = n.Text;
        if (n.Children.empty()) return s;
        s += "[";
        for (size_t i = 0; i < n.Children.size(); ++i) s += (i ? " " : "") + tree(*n.Children[i]);
        return s + "]";
    }
    // One text per listed file, its caption and image number, as in "b.pas:2".
    static std::vector<std::string> captions(const TForm& f) {
        std::vector<std::string> c;
        for (const auto& item : f.Files()) c.push_back(item.Caption + ":" + std::to_string(item.ImageIndex));
        return c;
    }
    // Compares with the exact case and answers null when there is no such child. The parent must
    // not be null, so nested calls rely on each level being there.
    static TForm::TFolderNode* child(TForm::TFolderNode* n, const std::string& name) {
        for (auto& c : n->Children)
            if (c->Text == name) return c.get();
        return nullptr;
    }
    static int fileIndex(const TForm& f, const std::string& caption) {
        for (size_t i = 0; i < f.Files().size(); ++i)
            if (f.Files()[i].Caption == caption) return int(i);
        return -1;
    }
    // One input of each recorded call, in the order of the calls; the input must be a text.
    std::vector<std::string> inputsOf(const std::string& operation, const char* name) {
        std::vector<std::string> v;
        for (const auto& c : callsOf(data(), operation)) v.push_back(c.Inputs[name].get<std::string>());
        return v;
    }
    std::unique_ptr<TForm> open(TOpenSaveMode mode = TOpenSaveMode::osOpen, const std::string& ext = "") {
        auto f = std::make_unique<TForm>(ui);
        // Set before the form is used, because the messages of the OK button carry it as their
        // title.
        f->Caption = "Open script";
        EXPECT_TRUE(f->Initialize(proxy, mode, ext));
        return f;
    }

    std::vector<std::string> folderList;
    std::map<std::string, std::vector<std::string>> files;
    TScriptedUI ui;
    std::unique_ptr<NCDataService_ClientProxy> proxy_ = CreateDataServiceProxy();
    // Bound to the object that proxy_ owns, so it must stay declared after it.
    NCDataService_ClientProxy& proxy = *proxy_;
};

TEST_F(ScriptChooser, TheTreeHasOneNodePerFolderWhateverTheOrderAndCase) {
    // "b\c\d" comes before its parents, which must be made on the way, and the later "b" and "b\c"
    // must not add second nodes. "A\x\" joins a and "B\C\e" joins b and c whatever their case, and
    // nodes keep the order and spelling of their first appearance.
    folderList = {"b\\c\\d", "a", "b", "A\\x\\", "b\\c", "B\\C\\e"};
    auto f = open();
    EXPECT_EQ(tree(f->Root()), "Scripts[b[c[d e]] a[x]]");
    EXPECT_EQ(f->Selected(), &f->Root());
    EXPECT_TRUE(f->Root().Expanded);
    EXPECT_TRUE(f->OpenTypeVisible());
    EXPECT_FALSE(f->SaveFileNameVisible());
    // The path leaves out the root's own text and ends with a backslash, ready for a file name to
    // follow.
    EXPECT_EQ(TForm::FolderPath(*child(child(child(&f->Root(), "b"), "c"), "d")), "b\\c\\d\\");
}

TEST_F(ScriptChooser, ChosenPathsAreRelativeToTheScriptsFolder) {
    folderList = {"a\\b", "a"};
    files[""] = {"x.pas"};
    files["a\\b"] = {"x.pas", "y.vbs"};
    struct Case {
        std::vector<std::string> Folders;
        std::string File;
        std::string Chosen;
    } cases[] = {{{}, "x.pas", "x.pas"}, {{"a", "b"}, "x.pas", "a\\b\\x.pas"}, {{"a", "b"}, "y.vbs", "a\\b\\y.vbs"}};
    for (const Case& c : cases) {
        ui.Run = [&](TForm& f) {
            TForm::TFolderNode* n = &f.Root();
            // Goes down one level at a time, as a person would, and each selection lists the files
            // of that folder.
            for (const std::string& name : c.Folders) f.SelectNode(n = child(n, name));
            // Changing folders leaves no file selected, so OK has to wait for one.
            EXPECT_FALSE(f.OkEnabled());
            f.SelectFile(fileIndex(f, c.File));
            EXPECT_TRUE(f.OkEnabled());
            f.lvFilesDblClick();
        };
        std::string chosen = "unchanged";
        EXPECT_TRUE(OpenScriptDialog(proxy, chosen, ui));
        EXPECT_EQ(chosen, c.Chosen);
    }
    // Each of the three dialogs lists the root when it opens. The first stays there, and the other
    // two go through a and a\b, which makes one and twice three listings.
    EXPECT_EQ(inputsOf("EnumerateScriptFiles", "Path"),
              (std::vector<std::string>{"", "", "a\\", "a\\b\\", "", "a\\", "a\\b\\"}));
}

TEST_F(ScriptChooser, CancellingChoosesNothing) {
    files[""] = {"x.pas"};
    ui.Run = [](TForm& f) {
        f.SelectFile(0);
        f.CancelClick();
    };
    std::string chosen = "unchanged";
    EXPECT_FALSE(OpenScriptDialog(proxy, chosen, ui));
    // Cancelling empties the name instead of leaving what the caller had in it, even though a file
    // was selected.
    EXPECT_EQ(chosen, "");

    // Through System.OpenScript, as a script asks.
    auto core = std::make_shared<TModelCore>(nullptr, nullptr);
    // The core passes its request on to this function, so the same scripted person, who still
    // cancels, now answers for System.OpenScript.
    core->SetScriptChooser([&](NCDataService_ClientProxy& server, std::string& name) { return OpenScriptDialog(server, name, ui); });
    ComPtr<TSystem> system = MakeCom<TSystem>(core);
    WideString name = u"unchanged";
    EXPECT_FALSE(system->OpenScript(name));
    EXPECT_EQ(name.ToUtf8(), "");
}

TEST_F(ScriptChooser, TheTypeFilterListsOneKindWithItsImage) {
    files[""] = {"a.vbs", "b.pas", "c.txt", "d.JS", "e.Pas"};
    auto f = open();
    // The image follows the extension whatever its case: 0 for vbs, 1 for js, 2 for pas and -1 for
    // other files.
    EXPECT_EQ(captions(*f), (std::vector<std::string>{"a.vbs:0", "b.pas:2", "c.txt:-1", "d.JS:1", "e.Pas:2"}));
    struct Case {
        int Index;
        std::vector<std::string> Listed;
    } cases[] = {{3, {"b.pas:2", "e.Pas:2"}}, {1, {"a.vbs:0"}}, {2, {"d.JS:1"}}, {0, {"a.vbs:0", "b.pas:2", "c.txt:-1", "d.JS:1", "e.Pas:2"}}};
    // The selection is an index into the list, and the list changes with the filter: index 0 is
    // a.vbs among all files but b.pas among the Pascal files. So the form must drop the selection
    // and disable OK.
    for (const Case& c : cases) {
        f->SelectFile(0);
        f->SetOpenTypeIndex(c.Index);
        EXPECT_EQ(captions(*f), c.Listed) << TForm::OpenTypes[c.Index];
        EXPECT_EQ(f->SelectedFile(), -1);
        EXPECT_FALSE(f->OkEnabled());
    }
}

TEST_F(ScriptChooser, OnlyEmptyFoldersAreDeletedAndOnlyAfterYes) {
    folderList = {"full", "parent", "parent\\empty", "empty"};
    files["full"] = {"keep.pas"};
    auto f = open();
    TForm::TFolderNode* full = child(&f->Root(), "full");
    TForm::TFolderNode* parent = child(&f->Root(), "parent");
    // One folder holds a file and the other only a subfolder. Both count as not empty and are
    // refused without a question.
    for (TForm::TFolderNode* n : {full, parent}) {
        f->SelectNode(n);
        f->tvPathKeyDown(VK_DELETE);
    }
    EXPECT_EQ(ui.Shown, std::vector<std::string>(2, "error Delete folder: The specified foder cannot be removed because it is not empty"));

    ui.Shown.clear();
    // The popup decides which folder the menu acts on, and here that is one without files or
    // subfolders, so the person is asked.
    f->popFolderPopup(child(&f->Root(), "empty"));
    EXPECT_TRUE(f->mnuDeleteFolderVisible());
    f->mnuDeleteFolderClick();  // answered No
    ui.Answers = {true};
    f->SelectNode(child(parent, "empty"));
    f->tvPathKeyDown(VK_DELETE);
    EXPECT_EQ(ui.Shown, (std::vector<std::string>{"ask Delete folder: Are you sure you want to delete folder \"empty\"?",
                                                  "ask Delete folder: Are you sure you want to delete folder \"parent\\empty\"?"}));
    // Two questions but one call: the No before it never reached the server.
    EXPECT_EQ(inputsOf("DeleteScriptFolder", "ScriptFolderName"), std::vector<std::string>{"parent\\empty"});
    EXPECT_EQ(tree(f->Root()), "Scripts[full parent empty]");
    // The selected node is gone, so the selection moves up to its parent.
    EXPECT_EQ(f->Selected(), parent);

    // The server's refusal is shown and the folder stays.
    ui.Shown.clear();
    ui.Answers = {true};
    // The node may leave the tree only after the server has agreed. The person said Yes here, and
    // the folder must still be there afterwards.
    data().SetFailure("DeleteScriptFolder", "in use");
    f->SelectNode(child(&f->Root(), "empty"));
    f->tvPathKeyDown(VK_DELETE);
    ASSERT_EQ(ui.Shown.size(), 2u);
    EXPECT_EQ(ui.Shown[1], "error Delete folder: " + remote("DeleteScriptFolder", "in use"));
    EXPECT_EQ(tree(f->Root()), "Scripts[full parent empty]");
}

TEST_F(ScriptChooser, TheRootOffersNewButNotDeleteAndTheDeleteKeyLeavesIt) {
    folderList = {"a"};
    auto f = open();
    f->popFolderPopup(&f->Root());
    EXPECT_TRUE(f->mnuNewFolderVisible());
    EXPECT_FALSE(f->mnuDeleteFolderVisible());
    // The handlers are called although their menu items are hidden, as they must refuse by
    // themselves to delete the root or a file that was not chosen.
    f->mnuDeleteFolderClick();
    f->tvPathKeyDown(VK_DELETE);
    // No node, as when the click hits the empty part of the tree: neither item is offered.
    f->popFolderPopup(nullptr);
    EXPECT_FALSE(f->mnuNewFolderVisible());
    EXPECT_FALSE(f->mnuDeleteFolderVisible());
    f->popFilePopup(-1);
    EXPECT_FALSE(f->mnuDeleteFileVisible());
    f->mnuDeleteFileClick();
    EXPECT_TRUE(ui.Shown.empty());
    EXPECT_TRUE(callsOf(data(), "DeleteScriptFolder").empty());
    EXPECT_EQ(tree(f->Root()), "Scripts[a]");
}

TEST_F(ScriptChooser, NewFoldersAreProbedWithATemporaryScript) {
    folderList = {"Old"};
    // The folder holds a script with the probe's name. OLD must be refused all the same as an
    // existing folder, since names are compared without case.
    files["old"] = {"__Tmp.js"};
    auto f = open();
    // The six inputs in turn: a cancel, a name whose outer spaces are cut, an existing folder, an
    // empty name, a name with a backslash, and the parent folder. One folder comes of it, and four
    // errors.
    ui.Inputs = {std::nullopt, std::string("  new one  "), std::string("OLD"), std::string(""), std::string("a\\b"),
                 std::string("..")};
    f->popFolderPopup(&f->Root());
    for (int i = 0; i < 6; ++i) f->mnuNewFolderClick();
    EXPECT_EQ(tree(f->Root()), "Scripts[Old new one]");
    // The server is asked to store a script in the new folder and then to delete it again, which
    // leaves the folder behind. Names refused by the form never get that far.
    EXPECT_EQ(inputsOf("StoreScriptFile", "ScriptFileName"), std::vector<std::string>{"new one\\__Tmp.js"});
    EXPECT_EQ(inputsOf("DeleteScript", "ScriptFileName"), std::vector<std::string>{"new one\\__Tmp.js"});
    std::vector<std::string> errors;
    for (const std::string& s : ui.Shown)
        if (s.starts_with("error")) errors.push_back(s);
    EXPECT_EQ(errors, (std::vector<std::string>{"error New folder: A folder with the specified name already exists",
                                                "error New folder: The specified folder name is incorrect",
                                                "error New folder: The specified folder name is incorrect",
                                                "error New folder: The specified folder name is incorrect"}));

    // A subfolder whose probe would hit an existing script is refused before anything is written.
    data().Clear();
    // The fake has just been cleared to drop the recorded calls, so its answers are put in place
    // again.
    SetUp();
    // This folder is missing from folderList, so the tree does not know it and only the question
    // whether the script exists can find it. The odd case shows that this comparison ignores case
    // too.
    files["old\\deeper"] = {"__TMP.JS"};
    ui.Shown.clear();
    ui.Inputs = {std::string("deeper")};
    f->popFolderPopup(child(&f->Root(), "Old"));
    f->mnuNewFolderClick();
    EXPECT_EQ(ui.Shown.back(), "error New folder: A folder with the specified name already exists");
    EXPECT_TRUE(callsOf(data(), "StoreScriptFile").empty());
    EXPECT_TRUE(callsOf(data(), "DeleteScript").empty());

    // A server that refuses the probe.
    data().SetFailure("StoreScriptFile", "no");
    ui.Inputs = {std::string("fresh")};
    // The menu still acts on Old from the popup before, and no folder there is named fresh, so the
    // probe is sent and refused. The person reads the general message and not the server's own
    // text.
    f->mnuNewFolderClick();
    EXPECT_EQ(ui.Shown.back(), "error New folder: The specified folder name is incorrect");
    EXPECT_EQ(tree(f->Root()), "Scripts[Old new one]");
}

TEST_F(ScriptChooser, FilesAreDeletedAfterYesAndARefusalKeepsThem) {
    folderList = {"a"};
    files["a"] = {"x.pas", "y.pas"};
    auto f = open();
    f->SelectNode(child(&f->Root(), "a"));
    f->SelectFile(0);
    // No answer is queued, so this counts as No and the selection stays, which lets the next key
    // press ask about the same file.
    f->lvFilesKeyDown(VK_DELETE);  // No
    ui.Answers = {true};
    f->lvFilesKeyDown(VK_DELETE);
    EXPECT_EQ(ui.Shown, std::vector<std::string>(2, "ask Delete script file: Are you sure you want to delete script file \"a\\x.pas\"?"));
    EXPECT_EQ(inputsOf("DeleteScript", "ScriptFileName"), std::vector<std::string>{"a\\x.pas"});
    EXPECT_EQ(captions(*f), std::vector<std::string>{"y.pas:2"});
    // The deleted file was the selected one, so nothing is left for OK to open.
    EXPECT_FALSE(f->OkEnabled());

    data().SetFailure("DeleteScript", "locked");
    ui.Answers = {true};
    // After the deletion index 0 stands for y.pas.
    f->popFilePopup(0);
    EXPECT_TRUE(f->mnuDeleteFileVisible());
    f->mnuDeleteFileClick();
    EXPECT_EQ(ui.Shown.back(), "error Delete script file: " + remote("DeleteScript", "locked"));
    EXPECT_EQ(captions(*f), std::vector<std::string>{"y.pas:2"});
}

TEST_F(ScriptChooser, ListingFailuresReachTheCaller) {
    // A folder list that cannot be read leaves the form nothing to show. The exception therefore
    // passes through OpenScriptDialog to its caller with the server's text.
    data().SetFailure("EnumerateScriptFolders", "scripts folder missing");
    std::string chosen;
    try {
        OpenScriptDialog(proxy, chosen, ui);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), remote("EnumerateScriptFolders", "scripts folder missing"));
    }
}

TEST_F(ScriptChooser, SaveModeChecksTheExtensionAndAsksBeforeOverwriting) {
    folderList = {"a"};
    files["a"] = {"old.js"};
    // The extension is accepted with or without its dot and in any case: ".JS" gives type 2 here,
    // and "pas" gives type 3 below.
    auto f = open(TOpenSaveMode::osSave, ".JS");
    EXPECT_TRUE(f->SaveFileNameVisible());
    EXPECT_FALSE(f->OpenTypeVisible());
    EXPECT_EQ(f->OpenTypeIndex(), 2);
    EXPECT_FALSE(f->OkEnabled());
    f->SelectNode(child(&f->Root(), "a"));
    // A name of nothing but spaces counts as empty.
    f->SetSaveFileName("   ");
    EXPECT_FALSE(f->OkEnabled());

    f->SetSaveFileName("report.vbs");
    // A wrong extension is reported and the form stays open, so the name can still be corrected.
    f->btnOkClick();
    EXPECT_EQ(ui.Shown, std::vector<std::string>{"error Open script: The extension for the script file name is incorrect"});
    EXPECT_EQ(f->ModalResult(), TModalResult::mrNone);

    f->SelectFile(0);
    // A click copies the file's caption into the name box, which is how an existing script is
    // chosen for overwriting.
    f->lvFilesClick();
    EXPECT_EQ(f->SaveFileName(), "old.js");
    // A double click does the same as OK, so it must pass through the question about overwriting.
    // No leaves the form open for the second try.
    f->lvFilesDblClick();  // exists: No
    EXPECT_EQ(ui.Shown.back(), "ask Open script: A script with the specified file name already exists. Would you like "
                               "to overwrite the existing script?");
    EXPECT_EQ(f->ModalResult(), TModalResult::mrNone);
    ui.Answers = {true};
    f->btnOkClick();
    EXPECT_EQ(f->ModalResult(), TModalResult::mrOk);
    EXPECT_EQ(f->ChosenPath(), "a\\old.js");

    auto g = open(TOpenSaveMode::osSave, "pas");
    EXPECT_EQ(g->OpenTypeIndex(), 3);
    g->SetSaveFileName(" new ");
    g->btnOkClick();
    // The missing extension is added to the name as typed, so the box reads " new .pas". The
    // chosen path loses its outer space, but the one before the dot is now inside the name and
    // stays.
    EXPECT_EQ(g->SaveFileName(), " new .pas");
    EXPECT_EQ(g->ModalResult(), TModalResult::mrOk);
    EXPECT_EQ(g->ChosenPath(), "new .pas");
    EXPECT_EQ(open(TOpenSaveMode::osSave, "vbs")->OpenTypeIndex(), 1);
}

// The terminal chooser, fed its lines from memory.
std::string runTerminal(NCDataService_ClientProxy& proxy, const std::string& input, bool& chosen, std::string& name) {
    // The stream is opened for reading only, so the text behind the const_cast is not written to.
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        // The chooser lives in a block of its own, so it is gone before the streams it uses are
        // closed.
        TTerminalChooserUI ui(in, out);
        chosen = OpenScriptDialog(proxy, name, ui);
    }
    std::fclose(in);
    std::fclose(out);
    // The memory stream fills in buffer and size when it is flushed or closed, so they are read
    // after fclose. The buffer then belongs to the caller, who has to free it.
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST_F(ScriptChooser, TheTerminalChooserTakesTypedCommands) {
    folderList = {"a", "a\\b"};
    files[""] = {"top.vbs"};
    files["a"] = {"one.pas", "two.js"};
    bool chosen = false;
    std::string name;
    // The input goes into folder a, lists the Pascal files alone, and sends an empty line, which
    // needs a file first. Then 1 selects one.pas and the second empty line opens it.
    std::string screen = runTerminal(proxy, "cd 1\ntype 3\n\n1\n\n", chosen, name);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(name, "a\\one.pas");
    // With type 3 in force two.js is left out, so the number 1 stands for one.pas.
    EXPECT_NE(screen.find("Folder: Scripts\\a\\\nFolders:  [1] b\nFiles (Pascal files (*.pas)):\n  1 one.pas\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Choose a file first"), std::string::npos) << screen;

    // Selects a file, goes into a and back up, makes a folder, deletes file 1 of the root after y,
    // and ends with q. The earlier selection must not count as chosen.
    screen = runTerminal(proxy, "1\ncd 1\n..\nmkdir fresh\nrm 1\ny\nq\n", chosen, name);
    EXPECT_FALSE(chosen);
    // The name still held the path of the first run, so quitting must have emptied it.
    EXPECT_EQ(name, "");
    EXPECT_EQ(inputsOf("StoreScriptFile", "ScriptFileName"), std::vector<std::string>{"fresh\\__Tmp.js"});
    // The first deletion is the probe of the new folder, the second the file the person confirmed.
    EXPECT_EQ(inputsOf("DeleteScript", "ScriptFileName"), (std::vector<std::string>{"fresh\\__Tmp.js", "top.vbs"}));
    EXPECT_NE(screen.find("Delete script file: Are you sure you want to delete script file \"top.vbs\"? [y/N] "),
              std::string::npos)
        << screen;

    // The end of the input cancels.
    EXPECT_FALSE((runTerminal(proxy, "1", chosen, name), chosen));
}

}  // namespace
}  // namespace nc
