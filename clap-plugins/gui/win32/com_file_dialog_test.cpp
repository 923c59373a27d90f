// The file dialog: requests become the right calls on the dialog object (a
// recording stand-in, since the system's dialog waits for a person), the
// answers come back as picked paths or "cancelled", failures as why, and the
// system's own dialog objects can be made and take the same settings.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "com_file_dialog.h"
#include "files/utf8_path.h"
#include "os/wide_text.h"

namespace quelvor::gui {
namespace {

// The system's text for a COM result, as the dialog's errors carry it.
std::string platform_text(HRESULT hr) { return platform::win32_error_text(static_cast<unsigned long>(hr)); }

// Back to UTF-8 so that recorded calls compare with plain literals; a null pointer reads as an
// empty string.
std::string utf8(const wchar_t* w) { return w ? platform::path_to_utf8(std::filesystem::path(std::wstring(w))) : ""; }

// The picked item: answers its file-system path.
class StandInItem final : public IShellItem {
public:
    explicit StandInItem(std::wstring path) : path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItem)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* out) override {
        // Refuses other name forms, so asking for anything but the file-system path shows up as a
        // failed answer.
        if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
        // The added one is for the terminator: a path of 11 characters takes 24 bytes with
        // Windows' two-byte wchar_t. The task allocator is used because picked_path frees the name
        // with CoTaskMemFree.
        const std::size_t bytes = (path_.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        // An empty path_ gives a valid pointer to an empty string, not null; that is how the test
        // reaches picked_path's check of the first character.
        std::memcpy(*out, path_.c_str(), bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
    std::atomic<ULONG> refs{1};

private:
    std::wstring path_;
};

// Records every call in order ("SetTitle(Open)") and answers as told.
class StandInDialog final : public IFileDialog {
public:
    std::vector<std::string> calls;
    // A bare method name without arguments, such as "SetTitle"; empty lets every call through.
    std::string fail_call;                  // this call answers E_FAIL
    HRESULT show_answer = S_OK;             // a cancel: HRESULT_FROM_WIN32(ERROR_CANCELLED)
    // The last name holds a character outside the 16-bit range, a surrogate pair in UTF-16, so the
    // way back to UTF-8 is tested beyond plain letters.
    std::wstring picked = L"C:\\Users\\Zoë\\Musik\\take 𝄞.wav";
    // Made by the first successful GetResult and kept, so a test can read its count after the
    // dialog has finished.
    StandInItem* item = nullptr;
    std::atomic<ULONG> refs{1};

    ~StandInDialog() {
        if (item) item->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileDialog) || IsEqualIID(riid, IID_IModalWindow)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Counts without deleting: the dialog is a member of StandInFactory, and the tests read refs
    // after the code under test has let go.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    HRESULT STDMETHODCALLTYPE Show(HWND owner) override {
        // Records whether an owner window was given, not which one, so the expected text is the
        // same on each run.
        return call("Show(" + std::string(owner ? "owner" : "none") + ")", show_answer);
    }
    HRESULT STDMETHODCALLTYPE SetFileTypes(UINT n, const COMDLG_FILTERSPEC* specs) override {
        std::string s = "SetFileTypes(";
        // One entry reads "Audio|*.wav;*.mp3", name before patterns; several entries would be
        // joined by commas.
        for (UINT i = 0; i < n; ++i) s += (i ? "," : "") + utf8(specs[i].pszName) + "|" + utf8(specs[i].pszSpec);
        return call(s + ")");
    }
    HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return call("SetFileTypeIndex"); }
    HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return call("GetFileTypeIndex"); }
    HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return call("Advise"); }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return call("Unadvise"); }
    HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS o) override {
        // The flags are recorded as a decimal number, so the expected text has to be built from
        // the same constant.
        return call("SetOptions(" + std::to_string(o) + ")");
    }
    HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS*) override { return call("GetOptions"); }
    HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return call("SetDefaultFolder"); }
    HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return call("SetFolder"); }
    HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return call("GetFolder"); }
    HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return call("GetCurrentSelection"); }
    HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) override { return call("SetFileName(" + utf8(name) + ")"); }
    HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return call("GetFileName"); }
    HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) override { return call("SetTitle(" + utf8(title) + ")"); }
    HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return call("SetOkButtonLabel"); }
    HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return call("SetFileNameLabel"); }
    HRESULT STDMETHODCALLTYPE GetResult(IShellItem** out) override {
        const HRESULT hr = call("GetResult");
        // A failure leaves item null and *out untouched, so there is nothing for the caller to
        // release.
        if (FAILED(hr)) return hr;
        if (!item) item = new StandInItem(picked);
        item->AddRef();
        *out = item;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return call("AddPlace"); }
    HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR ext) override {
        return call("SetDefaultExtension(" + utf8(ext) + ")");
    }
    HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return call("Close"); }
    HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return call("SetClientGuid"); }
    HRESULT STDMETHODCALLTYPE ClearClientData() override { return call("ClearClientData"); }
    HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return call("SetFilter"); }

private:
    // Every recording method ends here. The call is logged before its answer is chosen, so a
    // failing call still counts in calls.
    HRESULT call(std::string what, HRESULT answer = S_OK) {
        // "SetTitle(Pick ✓)" is matched as "SetTitle"; "GetResult" has no parenthesis, so the
        // whole text is the name. This must be taken before what is moved into the list.
        const std::string name = what.substr(0, what.find('('));
        calls.push_back(std::move(what));
        // The call named in fail_call gives E_FAIL even where another answer was passed in, so it
        // wins over show_answer.
        return name == fail_call ? E_FAIL : answer;
    }
};

// A factory handing out the stand-in and noting the kind asked for.
struct StandInFactory {
    StandInDialog dialog;
    std::vector<FileDialogKind> kinds;
    // The returned function holds a pointer to this object, so the StandInFactory must outlive it
    // and must not be moved.
    FileDialogFactory factory() {
        return [this](FileDialogKind kind, IFileDialog** out) {
            kinds.push_back(kind);
            // open_file_dialog releases what it was handed; with this extra reference the count
            // goes 1, 2, 1.
            dialog.AddRef();
            *out = &dialog;
            return S_OK;
        };
    }
};

// Without a name the request opens a file or picks a folder; with one it saves. The check mark in
// the title makes each run convert non-ASCII text.
FileDialogRequest request(std::string filter, std::vector<std::string> exts, std::optional<std::string> name = {}) {
    return FileDialogRequest{"reply-key", "Pick ✓", std::move(filter), std::move(exts), std::move(name)};
}

struct DialogCase {
    const char* what;
    FileDialogRequest request;
    FileDialogKind kind;
    // The full expected sequence, compared as a whole, so an extra call fails the test just as a
    // missing or misplaced one does.
    std::vector<std::string> calls;
};

// Runs each request through open_file_dialog and compares everything the dialog was asked to do,
// from the first setting to GetResult.
TEST(FileDialog, RequestsBecomeTheDialogsSettingsInOrder) {
    const std::string folders = std::to_string(FOS_PICKFOLDERS);
    const DialogCase cases[] = {
        {"open with a filter",
         request("Audio", {"wav", "mp3"}),
         FileDialogKind::open_file,
         {"SetDefaultExtension(wav)", "SetFileTypes(Audio|*.wav;*.mp3)", "SetTitle(Pick ✓)", "Show(none)", "GetResult"}},
        {"a folder, its extensions ignored",
         request("folder", {"wav"}),
         FileDialogKind::pick_folder,
         {"SetTitle(Pick ✓)", "SetOptions(" + folders + ")", "Show(none)", "GetResult"}},
        {"save with a name",
         request("MIDI", {"mid"}, "Take 1.mid"),
         FileDialogKind::save_file,
         {"SetDefaultExtension(mid)", "SetFileTypes(mid|*.mid)", "SetFileName(Take 1.mid)", "SetTitle(Pick ✓)",
          "Show(none)", "GetResult"}},
        {"save without extensions",
         request("Anything", {}, "notes"),
         FileDialogKind::save_file,
         {"SetFileTypes(file|*.*)", "SetFileName(notes)", "SetTitle(Pick ✓)", "Show(none)", "GetResult"}},
        {"open without extensions shows every file",
         request("Audio", {}),
         FileDialogKind::open_file,
         {"SetTitle(Pick ✓)", "Show(none)", "GetResult"}},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        StandInFactory f;
        const DialogAnswer picked = open_file_dialog(c.request, f.factory());
        // No starting folder, no owner, nothing but the listed calls.
        EXPECT_EQ(f.dialog.calls, c.calls);
        // An ASSERT, since kinds[0] is read next.
        ASSERT_EQ(f.kinds.size(), 1u);
        EXPECT_EQ(f.kinds[0], c.kind);
        ASSERT_TRUE(picked) << picked.error();
        // The outer result says no error occurred, the inner optional that a path was picked; both
        // must hold before the double dereference below.
        ASSERT_TRUE(*picked);
        EXPECT_EQ(**picked, "C:\\Users\\Zoë\\Musik\\take 𝄞.wav");
        EXPECT_EQ(f.dialog.refs, 1u) << "the dialog is released";
        ASSERT_NE(f.dialog.item, nullptr);
        EXPECT_EQ(f.dialog.item->refs, 1u) << "the picked item is released";
    }
}

// A cancel gives no path and no error; every failure says why, so the panel's
// status line can.
TEST(FileDialog, ACancelGivesNoPathAndFailuresSayWhy) {
    // The prefix no_dialog() puts before the system's text; the error for an item without a path
    // does not carry it.
    const std::string no_dialog = "cannot open a file dialog: ";
    struct Case {
        const char* what;
        std::string fail_call;
        HRESULT show_answer;
        std::wstring picked;
        // With one extension and no name the full run is SetDefaultExtension, SetFileTypes,
        // SetTitle, Show, GetResult. A refused title therefore stops at 3, and a cancel at 4
        // because GetResult is not asked.
        std::size_t calls;      // made before the attempt ended
        std::string error;      // empty for a cancel
    };
    const std::wstring path = L"C:\\take.wav";
    const Case cases[] = {
        {"the user cancels", "", HRESULT_FROM_WIN32(ERROR_CANCELLED), path, 4, ""},
        {"the file types are refused", "SetFileTypes", S_OK, path, 2, no_dialog + platform_text(E_FAIL)},
        {"the title is refused", "SetTitle", S_OK, path, 3, no_dialog + platform_text(E_FAIL)},
        {"the dialog cannot show", "Show", S_OK, path, 4, no_dialog + platform_text(E_FAIL)},
        {"no result", "GetResult", S_OK, path, 5, no_dialog + platform_text(E_FAIL)},
        {"an item with no file-system path", "", S_OK, L"", 5, "the chosen item is not a file or folder on a disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInFactory f;
        f.dialog.fail_call = c.fail_call;
        f.dialog.show_answer = c.show_answer;
        f.dialog.picked = c.picked;
        const DialogAnswer answer = open_file_dialog(request("Audio", {"wav"}), f.factory());
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.error();
            // A cancel is a successful answer holding no path, which keeps it apart from an error.
            EXPECT_FALSE(*answer);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.error);
        }
        EXPECT_EQ(f.dialog.calls.size(), c.calls);
        // Checked for every case, because the dialog has to be released on the failing paths as
        // well.
        EXPECT_EQ(f.dialog.refs, 1u);
    }
    // No dialog object: nothing is shown and nothing leaks.
    int asked = 0;
    const DialogAnswer none = open_file_dialog(request("Audio", {"wav"}), [&](FileDialogKind, IFileDialog** out) {
        ++asked;
        *out = nullptr;
        // A failing factory with a null pointer: the error must carry this code, not the E_POINTER
        // used when a factory claims success without an object.
        return REGDB_E_CLASSNOTREG;
    });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), no_dialog + platform_text(REGDB_E_CLASSNOTREG));
    EXPECT_EQ(asked, 1);
}

// A thread in the multithreaded apartment cannot host the dialog: no dialog
// object is even asked for.
TEST(FileDialog, AThreadInTheOtherApartmentShowsNothing) {
    // Puts the thread in the multithreaded apartment first, so the apartment-threaded request
    // inside open_file_dialog is answered with RPC_E_CHANGED_MODE.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    StandInFactory f;
    const DialogAnswer refused = open_file_dialog(request("Audio", {"wav"}), f.factory());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "cannot open a file dialog: " + platform_text(RPC_E_CHANGED_MODE));
    EXPECT_TRUE(f.kinds.empty());
    // Balances the test's own initialisation. The refused attempt must not have uninitialised COM
    // itself, or the counts would be off by one.
    CoUninitialize();
    // Back in no apartment, the same request opens.
    EXPECT_TRUE(open_file_dialog(request("Audio", {"wav"}), f.factory()));
}

// Follows one PanelJobs through no request, a replaced request, a cancel, a failure and an editor
// that closed meanwhile; each step uses its own key and takes or checks its own reply.
TEST(FileDialog, ServingTakesTheRequestAndFilesItsAnswerWhileTheEditorLives) {
    panel::PanelJobs jobs;
    // The default factory is passed here, yet no system dialog appears, because an empty slot
    // returns before one is made.
    EXPECT_FALSE(serve_file_dialog(jobs, [] { return true; })) << "no request, no dialog";
    StandInFactory picks;
    panel::pick_file(jobs, "first", "Open", "Audio", {"wav"});
    panel::pick_file(jobs, "second", "Open", "Audio", {"wav"});  // replaces the first before it opened
    EXPECT_TRUE(serve_file_dialog(jobs, [] { return true; }, picks.factory()));
    EXPECT_FALSE(jobs.file_dialog) << "the request was taken out";
    // Two requests were left but there is one slot, so a single dialog opens, and the first key
    // gets no reply at all.
    EXPECT_EQ(picks.kinds.size(), 1u);
    EXPECT_FALSE(jobs.inbox.replies.contains("first"));
    auto second = panel::take_reply(jobs, "second");
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->is_reply());
    // The path reaches the panel as a JSON string in UTF-8.
    EXPECT_EQ(second->value(), json::Value("C:\\Users\\Zoë\\Musik\\take 𝄞.wav"));

    StandInFactory cancels;
    cancels.dialog.show_answer = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    panel::pick_save_file(jobs, "save", "Save MIDI", "MIDI", {"mid"}, "take.mid");
    EXPECT_TRUE(serve_file_dialog(jobs, [] { return true; }, cancels.factory()));
    auto cancelled = panel::take_reply(jobs, "save");
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(cancelled->is_error());
    // To the panel a cancel is an error reply with this fixed text, although open_file_dialog
    // itself reports it as no error.
    EXPECT_EQ(cancelled->error_text(), "cancelled");
    EXPECT_FALSE(jobs.inbox.failed_dialog) << "a cancel is not shown";

    // A dialog that fails files why and marks it for the status line.
    StandInFactory fails;
    fails.dialog.fail_call = "Show";
    panel::pick_file(jobs, "broken", "Open", "Audio", {"wav"});
    EXPECT_TRUE(serve_file_dialog(jobs, [] { return true; }, fails.factory()));
    // Holds the key of the request that failed, not the message; the message travels in the reply.
    EXPECT_EQ(jobs.inbox.failed_dialog, std::optional<std::string>("broken"));
    auto broken = panel::take_reply(jobs, "broken");
    ASSERT_TRUE(broken && broken->is_error());
    EXPECT_EQ(broken->error_text(), "cannot open a file dialog: " + platform_text(E_FAIL));

    // The editor closed while the dialog was open: the answer is dropped.
    StandInFactory late;
    panel::pick_file(jobs, "late", "Open", "Audio", {"wav"});
    // Still true: the result says a request was served, not that its answer was filed.
    EXPECT_TRUE(serve_file_dialog(jobs, [] { return false; }, late.factory()));
    EXPECT_EQ(late.dialog.calls.back(), "GetResult") << "the dialog did run";
    EXPECT_FALSE(jobs.inbox.replies.contains("late"));
}

// The system's dialog objects are made and take every setting a request
// gives them (showing one would wait for a person, so none is shown).
TEST(FileDialog, TheSystemsDialogObjectsTakeTheSettings) {
    // create_system_file_dialog does not initialise COM, so the test does, with the same flags as
    // ComApartment.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
    IFileDialog* probe = nullptr;
    const HRESULT made = create_system_file_dialog(FileDialogKind::open_file, &probe);
    if (FAILED(made) || probe == nullptr) {
        // GTEST_SKIP returns from the test at once, so COM has to be uninitialised before it.
        CoUninitialize();
        GTEST_SKIP() << "this system cannot make CLSID_FileOpenDialog (" << std::hex << made << ")";
    }
    probe->Release();
    // One request for each dialog kind: open, folder and save.
    const FileDialogRequest requests[] = {request("Audio", {"wav", "aiff"}), request("folder", {}),
                                          request("MIDI", {"mid"}, "Take ✓.mid")};
    for (const FileDialogRequest& r : requests) {
        SCOPED_TRACE(r.filter);
        const FileDialogPlan plan = plan_file_dialog(r);
        IFileDialog* dialog = nullptr;
        ASSERT_EQ(create_system_file_dialog(plan.kind, &dialog), S_OK);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(configure_file_dialog(*dialog, plan), S_OK);
        FILEOPENDIALOGOPTIONS options = 0;
        ASSERT_EQ(dialog->GetOptions(&options), S_OK);
        // The system's dialog has default options of its own, so only the folder bit is compared,
        // not the whole value.
        EXPECT_EQ((options & FOS_PICKFOLDERS) != 0, plan.kind == FileDialogKind::pick_folder);
        if (plan.file_name) {
            LPWSTR name = nullptr;
            ASSERT_EQ(dialog->GetFileName(&name), S_OK);
            // Reads the name back from the real dialog, which shows that the conversion to wide
            // text kept the check mark.
            EXPECT_EQ(utf8(name), "Take ✓.mid");
            CoTaskMemFree(name);
        }
        // A save dialog is asked for as one.
        IFileSaveDialog* save = nullptr;
        const bool is_save = SUCCEEDED(dialog->QueryInterface(IID_IFileSaveDialog, reinterpret_cast<void**>(&save)));
        // A successful QueryInterface added a reference, which must go separately from the
        // dialog's own below.
        if (save) save->Release();
        EXPECT_EQ(is_save, plan.kind == FileDialogKind::save_file);
        dialog->Release();
    }
    // Comes after the last Release, since COM objects must not be used once their apartment is
    // gone.
    CoUninitialize();
}

}  // namespace
}  // namespace quelvor::gui
