// Drag and drop through OLE: the drag-out's DROPFILES block and data object
// (and no drag when there is none), the window's drop target fed with it and
// with another program's (hover marks, leave, drop), the WM_DROPFILES path,
// and the drop source's answers.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "ole_drag_drop.h"
#include "test_support/file_data_object.h"

namespace quelvor::gui {
namespace {

namespace fs = std::filesystem;

// Names from beyond ASCII, one outside the Basic Multilingual Plane.
class DragFiles : public ::testing::Test {
protected:
    // Creates three one-byte files in a new temp folder and records them in paths_ in creation
    // order, the order the tests compare against. The random number in the folder name keeps
    // separate runs from sharing files.
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / platform::path_from_utf8("quelvor-drag-" + std::to_string(rd()));
        fs::create_directories(root_);
        // The order matters: the block test takes paths_[1] for the name whose character needs a
        // surrogate pair.
        for (const char* name : {"Stem – Bass ♫.wav", "take 𝄞.mid", "Zoë.aif"}) {
            const fs::path p = root_ / platform::path_from_utf8(name);
            std::ofstream(p) << "x";
            paths_.push_back(platform::path_to_utf8(p));
        }
    }
    void TearDown() override {
        // With the error_code overload a failed removal does not throw out of TearDown; leftovers
        // simply stay in the temp folder.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    std::vector<std::string> paths_;
};

// Gives the UTF-16 units of a path. wchar_t is 16 bits wide on Windows, so each unit copies over
// one to one and surrogate pairs stay intact.
std::u16string units_of(const std::string& utf8) {
    const std::wstring w = platform::path_from_utf8(utf8).native();
    return std::u16string(w.begin(), w.end());
}

TEST_F(DragFiles, TheBlockHoldsTheHeaderAndTheNamesOfTheFilesThatExist) {
    const std::string gone = platform::path_to_utf8(root_ / "gone.wav");
    // The two existing files are passed in the reverse of their paths_ order, with a missing and
    // an empty path between them, so the result shows the argument's order being kept rather than
    // the folder's.
    const std::vector<std::string> kept = existing_paths({paths_[1], gone, "", paths_[0]});
    ASSERT_EQ(kept, (std::vector<std::string>{paths_[1], paths_[0]})) << "missing ones left out, order kept";
    EXPECT_TRUE(existing_paths({gone}).empty());
    EXPECT_EQ(existing_paths({platform::path_to_utf8(root_)}).size(), 1u) << "a folder exists too";

    const std::vector<std::uint8_t> block = drop_files_block({paths_[1]});
    const std::u16string name = units_of(paths_[1]);
    // Twenty header bytes, then two bytes per unit, with two units beyond the name: its own
    // terminator and the one that ends the list. A name of 10 units would give 20 + 2 * 12 = 44
    // bytes.
    ASSERT_EQ(block.size(), 20 + 2 * (name.size() + 2));
    // Copies four bytes out instead of casting the pointer, so reading the byte vector raises no
    // alignment or aliasing question.
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    // The five header fields in DROPFILES order: offset of the list, drop point x and y, the
    // non-client flag, and the wide-character flag, which must be 1 for UTF-16 names.
    EXPECT_EQ(u32(0), 20u);
    EXPECT_EQ(u32(4), 0u);
    EXPECT_EQ(u32(8), 0u);
    EXPECT_EQ(u32(12), 0u);
    EXPECT_EQ(u32(16), 1u);
    std::u16string list((block.size() - 20) / 2, u'\0');
    std::memcpy(list.data(), block.data() + 20, block.size() - 20);
    // The zeros are appended as single characters because a string literal would be cut at its
    // first zero.
    EXPECT_EQ(list, name + u'\0' + u'\0');
    // A surrogate pair is the whole character in the block.
    EXPECT_NE(name.find(u"\xD834\xDD1E"), std::u16string::npos);
    // Forward slashes become Windows' separators.
    const std::vector<std::uint8_t> slashed = drop_files_block({"C:/Music/a.wav"});
    // "C:\Music\a.wav" has 14 units, so with both terminators the list holds 16 and the block is
    // 52 bytes long.
    std::u16string text((slashed.size() - 20) / 2, u'\0');
    std::memcpy(text.data(), slashed.data() + 20, slashed.size() - 20);
    EXPECT_EQ(text, std::u16string(u"C:\\Music\\a.wav") + u'\0' + u'\0');
}

// The defaults form the ordinary request for a whole file list in global memory. The cases below
// each depart from it in one argument or two, so the defaults must stay acceptable to the data
// object.
FORMATETC format(CLIPFORMAT cf, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT, LONG index = -1) {
    return FORMATETC{cf, nullptr, aspect, index, tymed};
}

// The stand-in for another program's drag that the drop tests below use.
TEST_F(DragFiles, AnotherProgramsDataObjectOffersTheFilesAsHdropAndNothingElse) {
    // The object starts with one reference, which belongs to the test and is given back by the
    // last line.
    IDataObject* data = new testing::FileDataObject(paths_);
    ASSERT_NE(data, nullptr);
    struct Ask {
        FORMATETC f;
        HRESULT answer;
    };
    // tymed is a mask of what the asker can take, so adding TYMED_ISTREAM to TYMED_HGLOBAL still
    // succeeds while TYMED_ISTREAM alone fails. Each refused request differs from the accepted one
    // in a single field, so the error code names the check that refused it.
    const Ask asks[] = {
        {format(CF_HDROP), S_OK},
        {format(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {format(CF_UNICODETEXT), DV_E_FORMATETC},
        {format(CF_HDROP, TYMED_ISTREAM), DV_E_TYMED},
        {format(CF_HDROP, TYMED_HGLOBAL, DVASPECT_THUMBNAIL), DV_E_DVASPECT},
        {format(CF_HDROP, TYMED_HGLOBAL, DVASPECT_CONTENT, 0), S_OK},
    };
    // Copied by value because the interface takes a non-const FORMATETC pointer and the table is
    // const.
    for (Ask a : asks) {
        SCOPED_TRACE(::testing::Message() << "format " << a.f.cfFormat << " tymed " << a.f.tymed);
        EXPECT_EQ(data->QueryGetData(&a.f), a.answer);
        STGMEDIUM m{};
        const HRESULT got = data->GetData(&a.f, &m);
        EXPECT_EQ(got, a.answer);
        if (got == S_OK) {
            ASSERT_EQ(m.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
            // A null pUnkForRelease makes the receiver the owner of the memory, so
            // ReleaseStgMedium below is what frees it.
            EXPECT_EQ(m.pUnkForRelease, nullptr);
            const std::vector<std::uint8_t> want = drop_files_block(paths_);
            // GlobalSize may report more than was asked for, since allocations are rounded up.
            // Hence "at least" here and a comparison of only the wanted bytes.
            ASSERT_GE(GlobalSize(m.hGlobal), want.size());
            const void* at = GlobalLock(m.hGlobal);
            EXPECT_EQ(std::memcmp(at, want.data(), want.size()), 0);
            GlobalUnlock(m.hGlobal);
            EXPECT_EQ(paths_of_drop(static_cast<HDROP>(m.hGlobal)), paths_);
            ReleaseStgMedium(&m);
        }
    }
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    ASSERT_NE(formats, nullptr);
    FORMATETC listed[4]{};
    ULONG n = 0;
    // Four formats are asked for and one exists, so the enumerator answers S_FALSE and reports the
    // one it delivered in n.
    EXPECT_EQ(formats->Next(4, listed, &n), S_FALSE);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(listed[0].cfFormat, CF_HDROP);
    EXPECT_EQ(listed[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(listed[0].dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(listed[0].lindex, -1);
    formats->Release();
    // formats still holds the enumerator released just above, so the null check after this call
    // shows that a refused request clears the out pointer too.
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
    STGMEDIUM none{};
    FORMATETC f = format(CF_HDROP);
    EXPECT_TRUE(FAILED(data->SetData(&f, &none, FALSE))) << "nothing is written into a drag's data";
    void* other = nullptr;
    EXPECT_EQ(data->QueryInterface(IID_IDropTarget, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    IDataObject* same = nullptr;
    ASSERT_EQ(data->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, data);
    // QueryInterface added a reference to the test's own: this release goes from 2 to 1, and the
    // next one ends the object.
    EXPECT_EQ(same->Release(), 1u);
    EXPECT_EQ(data->Release(), 0u);
}

// A top-level window at a known place, with the drop target registered.
class DropWindow : public DragFiles {
protected:
    // Builds on the files of the base fixture. The popup has no border or caption, so its client
    // area starts at the window's corner (200, 150), and the tests turn screen points into client
    // points by subtracting that.
    void SetUp() override {
        DragFiles::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"quelvor-drop-test";
        // The result is not checked: from the second test of a process on, the class already
        // exists and this call fails, yet CreateWindowExW finds the class all the same.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"quelvor-drop-test", L"drop", WS_POPUP, 200, 150, 400, 300, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        // The sink holds pointers to jobs_ and input_, so both must outlive the registration;
        // TearDown revokes it before the fixture's members are destroyed.
        target_ = register_drop_target(window_, DropSink{&jobs_, &input_, 2.0});
        ASSERT_NE(target_, nullptr);
        // Most tests call this interface directly, playing OLE's part, so they need neither a real
        // pointer nor a drag loop.
        drop_ = drop_target_interface(target_);
    }
    // The registration is tied to the window handle, so it is revoked while the window still
    // exists.
    void TearDown() override {
        revoke_drop_target(window_, target_);
        if (window_) DestroyWindow(window_);
        DragFiles::TearDown();
    }
    HWND window_ = nullptr;
    PanelDropTarget* target_ = nullptr;
    IDropTarget* drop_ = nullptr;
    panel::PanelJobs jobs_;
    std::vector<wx::InputEvent> input_;
};

// Screen point (260, 214) is client (60, 64), logical (30, 32) at scale 2.
TEST_F(DropWindow, AHoveringDragMarksThePointerAndTheDropDeliversThePaths) {
    IDataObject* other = new testing::FileDataObject(paths_);
    IDataObject* drag_out = drag_out_data_object(paths_, testing::make_shell_stand_in);
    ASSERT_NE(drag_out, nullptr);
    // The shell's own where it takes the files (Windows; wine's refuses them).
    IDataObject* shell = drag_out_data_object(paths_);
    std::vector<IDataObject*> sources{other, drag_out};
    if (shell != nullptr) sources.push_back(shell);
    for (IDataObject* data : sources) {
        SCOPED_TRACE(data == other ? "another program's data object" : "a drag-out's data object");
        // The inbox still holds the previous source's drop at this point; without the reset a
        // later source could pass on the earlier one's paths.
        jobs_.inbox.dropped.reset();
        input_.clear();
        // effect goes both ways: the source's allowed effects on the way in, the target's choice
        // on the way out. It is therefore set again before each call.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        ASSERT_EQ(drop_->DragEnter(data, MK_LBUTTON, POINTL{260, 214}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "only copying is taken";
        ASSERT_TRUE(jobs_.inbox.drag_hover);
        EXPECT_TRUE(jobs_.inbox.drag_hover->files);
        EXPECT_EQ(jobs_.inbox.drag_hover->paths, paths_) << "the panels see what would land";
        EXPECT_FLOAT_EQ(jobs_.inbox.drag_hover->x, 30.0f);
        EXPECT_FLOAT_EQ(jobs_.inbox.drag_hover->y, 32.0f);
        effect = DROPEFFECT_COPY;
        // Screen (300, 250) is client (100, 100), which is (50, 50) at scale 2.
        ASSERT_EQ(drop_->DragOver(MK_LBUTTON, POINTL{300, 250}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_FLOAT_EQ(jobs_.inbox.drag_hover->x, 50.0f);
        EXPECT_FLOAT_EQ(jobs_.inbox.drag_hover->y, 50.0f);
        effect = DROPEFFECT_MOVE;
        ASSERT_EQ(drop_->DragOver(MK_LBUTTON, POINTL{300, 250}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "a source that will not copy gets nothing";
        ASSERT_EQ(drop_->DragLeave(), S_OK);
        EXPECT_FALSE(jobs_.inbox.drag_hover) << "the marks go with the drag";
        EXPECT_FALSE(jobs_.inbox.dropped) << "leaving drops nothing";
        // The source holds the pointer: the window hears of it through the drag.
        ASSERT_EQ(input_.size(), 4u);
        // The four events match the four calls in order: DragEnter, two DragOvers and DragLeave.
        // Index 1 is thus the first move to (300, 250).
        EXPECT_EQ(input_[1].kind, wx::InputEvent::Kind::pointer_moved);
        EXPECT_FLOAT_EQ(input_[1].pos.x, 50.0f);
        EXPECT_EQ(input_.back().kind, wx::InputEvent::Kind::pointer_gone);
        input_.clear();

        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        ASSERT_EQ(drop_->DragEnter(data, MK_LBUTTON, POINTL{260, 214}, &effect), S_OK);
        // The scale changes in the middle of a hover, as on a move to another monitor. The drop at
        // screen (230, 190) is client (30, 40) and must be divided by the new 1.0; the old 2.0
        // would give (15, 20).
        set_drop_scale(target_, 1.0);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        // Throws away the event from DragEnter, so the single event counted below is the drop's
        // own.
        input_.clear();
        ASSERT_EQ(drop_->Drop(data, 0, POINTL{230, 190}, &effect), S_OK);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_FALSE(jobs_.inbox.drag_hover);
        ASSERT_TRUE(jobs_.inbox.dropped);
        EXPECT_EQ(jobs_.inbox.dropped->paths, paths_) << "UTF-8, in the order given";
        ASSERT_EQ(input_.size(), 1u);
        EXPECT_EQ(input_[0].kind, wx::InputEvent::Kind::pointer_moved);
        EXPECT_FLOAT_EQ(input_[0].pos.x, 30.0f);
        EXPECT_FLOAT_EQ(input_[0].pos.y, 40.0f);
        // The next source's hover is again measured at scale 2.
        set_drop_scale(target_, 2.0);
    }
    for (IDataObject* data : sources) data->Release();
}

TEST_F(DropWindow, ADragWithoutFilesIsRefusedAndDropsNothing) {
    // An OLE data cache: a data object that holds no files.
    IDataObject* empty = nullptr;
    ASSERT_EQ(CreateDataCache(nullptr, CLSID_NULL, IID_IDataObject, reinterpret_cast<void**>(&empty)), S_OK);
    DWORD effect = DROPEFFECT_COPY;
    // A refusal is told through the effect, not the return value: the call itself still answers
    // S_OK.
    ASSERT_EQ(drop_->DragEnter(empty, MK_LBUTTON, POINTL{260, 214}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(jobs_.inbox.drag_hover) << "no marks for what cannot be dropped";
    // DragEnter has just written DROPEFFECT_NONE here; offering a copy again makes the Drop call
    // give its own answer.
    effect = DROPEFFECT_COPY;
    // In a real drag OLE would call DragLeave after a refused hover. Calling Drop anyway shows
    // that the target checks the data again and does not lean on that.
    ASSERT_EQ(drop_->Drop(empty, 0, POINTL{260, 214}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(jobs_.inbox.dropped);
    empty->Release();
}

TEST_F(DropWindow, TheRegistrationIsTheWindowsUntilRevoked) {
    IDropTarget* other = drop_;
    // OLE allows one target per window, so being turned away here proves that the fixture's
    // registration took effect.
    EXPECT_EQ(RegisterDragDrop(window_, other), DRAGDROP_E_ALREADYREGISTERED);
    revoke_drop_target(window_, target_);
    // TearDown revokes whatever target_ holds; null turns that second call into a no-op.
    target_ = nullptr;
    EXPECT_EQ(RevokeDragDrop(window_), DRAGDROP_E_NOTREGISTERED);
    // The system refuses a null window, and the refusal must come back as a null target.
    EXPECT_EQ(register_drop_target(nullptr, DropSink{&jobs_, &input_, 1.0}), nullptr);
}

// WM_DROPFILES: the block a drag-out builds, with a drop point, read as the
// shell's drop handle; a lone surrogate becomes U+FFFD.
TEST_F(DragFiles, DroppedFilesMessagesGiveThePathsAndThePoint) {
    HGLOBAL mem = global_drop_files(paths_);
    ASSERT_NE(mem, nullptr);
    // The block is movable memory, so the handle has to be locked to get an address. The drop
    // point is then patched into the header, which drop_files_block leaves at (0, 0).
    auto* header = static_cast<DROPFILES*>(GlobalLock(mem));
    header->pt = POINT{30, 45};
    GlobalUnlock(mem);
    DroppedFileList files = read_dropped_files(static_cast<HDROP>(mem));  // and frees it
    EXPECT_EQ(files.paths, paths_);
    EXPECT_EQ(files.x, 30);
    EXPECT_EQ(files.y, 45);

    panel::PanelJobs jobs;
    std::vector<wx::InputEvent> input;
    // At scale 1.5 the client point (30, 45) becomes (20, 30).
    deliver_dropped_files(files, jobs, input, 1.5);
    ASSERT_TRUE(jobs.inbox.dropped);
    EXPECT_EQ(jobs.inbox.dropped->paths, paths_);
    // Kept for comparison after the empty drop below: an unchanged time shows that the list was
    // left alone.
    const double first = jobs.inbox.dropped->time;
    ASSERT_EQ(input.size(), 1u);
    EXPECT_FLOAT_EQ(input[0].pos.x, 20.0f);
    EXPECT_FLOAT_EQ(input[0].pos.y, 30.0f);
    // A drop without files moves the pointer and keeps the last list.
    deliver_dropped_files(DroppedFileList{{}, 3, 3}, jobs, input, 1.0);
    EXPECT_EQ(input.size(), 2u);
    ASSERT_TRUE(jobs.inbox.dropped);
    EXPECT_EQ(jobs.inbox.dropped->time, first);

    std::vector<std::uint8_t> block = drop_files_block({"C:\\a"});
    block[20 + 2 * 2] = 0x00;  // "C:\a" -> "C:" U+D800 "a": a high surrogate with no low one
    block[20 + 2 * 2 + 1] = 0xD8;
    HGLOBAL odd = GlobalAlloc(GMEM_MOVEABLE, block.size());
    std::memcpy(GlobalLock(odd), block.data(), block.size());
    GlobalUnlock(odd);
    // read_dropped_files also frees the block, so there is no GlobalFree here. EF BF BD is U+FFFD
    // in UTF-8; the literal is split before "a" because the hex escape would otherwise take that
    // letter as another digit.
    EXPECT_EQ(read_dropped_files(static_cast<HDROP>(odd)).paths, (std::vector<std::string>{"C:\xEF\xBF\xBD" "a"}));
}

TEST(DropSource, AnswersAsTheDragGoes) {
    struct Case {
        BOOL escape;
        DWORD keys;
        HRESULT answer;
    };
    // The second row sets the precedence: with Esc pressed and the button already up, cancelling
    // wins over dropping. Shift does not affect the answer.
    const Case cases[] = {
        {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {TRUE, 0, DRAGDROP_S_CANCEL},
        {FALSE, MK_LBUTTON, S_OK},
        {FALSE, MK_LBUTTON | MK_SHIFT, S_OK},
        {FALSE, 0, DRAGDROP_S_DROP},
        {FALSE, MK_RBUTTON | MK_MBUTTON, DRAGDROP_S_DROP},  // other buttons held: the left one is up
    };
    // The source can live on the stack because its reference counts are fixed and Release frees
    // nothing.
    PanelDropSource source;
    for (const Case& c : cases) EXPECT_EQ(source.QueryContinueDrag(c.escape, c.keys), c.answer) << c.keys;
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    void* out = nullptr;
    ASSERT_EQ(source.QueryInterface(IID_IDropSource, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDropSource*>(&source));
    ASSERT_EQ(source.QueryInterface(IID_IUnknown, &out), S_OK);
    // out still holds the pointer from the query before, so the null check shows that a failed
    // query clears it.
    EXPECT_EQ(source.QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(source.AddRef(), 2u);
    EXPECT_EQ(source.Release(), 1u);
}

// The whole way: the system's drag loop carries the files from the drag-out
// to the drop target of a window under the pointer. The left button is up,
// so the drag drops at once where the pointer is.
TEST_F(DropWindow, TheDragLoopCarriesTheFilesIntoAWindowUnderThePointer) {
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    // The point lies inside the window, which spans (200, 150) to (600, 450). It is client (100,
    // 100), hence the (50, 50) expected of the drop at scale 2.
    if (!SetCursorPos(300, 250)) GTEST_SKIP() << "this desktop has no pointer to move";
    POINT at{};
    GetCursorPos(&at);
    // Being topmost does not rule out another topmost window covering the point, and then the drop
    // would go to that one.
    if (WindowFromPoint(at) != window_) GTEST_SKIP() << "the test window is not under the pointer";
    // Should the loop wait for input that never comes, Esc ends it.
    const DWORD thread = GetCurrentThreadId();
    const std::string gone = platform::path_to_utf8(root_ / "gone.wav");
    // Runs one drag from a clean inbox under a watchdog. drag_files_out blocks this thread until
    // the drag ends, so only another thread can break a stuck loop.
    const auto drag = [&](MakeDataObject make) {
        jobs_.inbox.dropped.reset();
        input_.clear();
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            // 200 waits of 50 ms give the drag about ten seconds; once done is set, the thread
            // ends within one wait.
            for (int i = 0; i < 200 && !done; ++i) Sleep(50);
            // The message goes to the test's thread, whose queue the drag loop reads. The id was
            // taken on that thread, since asking for it here would give the watchdog's own.
            if (!done) PostThreadMessageW(thread, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        const DragOutResult result = drag_files_out({paths_[0], gone, paths_[2]}, make);
        done = true;
        // The watchdog uses done by reference, and destroying a thread that was not joined ends
        // the process, so the join must come before the return.
        watchdog.join();
        return result;
    };
    // An ASSERT that fails in here leaves only the lambda, not the test, and it requires the
    // lambda to return void.
    const auto dropped_here = [&] {
        ASSERT_TRUE(jobs_.inbox.dropped);
        EXPECT_EQ(jobs_.inbox.dropped->paths, (std::vector<std::string>{paths_[0], paths_[2]}));
        EXPECT_FALSE(jobs_.inbox.drag_hover);
        ASSERT_FALSE(input_.empty());
        EXPECT_FLOAT_EQ(input_.back().pos.x, 50.0f);
        EXPECT_FLOAT_EQ(input_.back().pos.y, 50.0f);
    };
    {
        SCOPED_TRACE("a data object that takes the files");
        EXPECT_EQ(drag(testing::make_shell_stand_in), DragOutResult::dropped);
        dropped_here();
    }
    // The shell's own: where it takes the files the drag runs the same way;
    // where it refuses them (wine) no drag starts and nothing lands.
    SCOPED_TRACE("the shell's data object");
    // Tries the shell's object with one file, without any drag, to learn which outcome the real
    // drag below must have.
    IDataObject* shell = drag_out_data_object({paths_[0]});
    const bool takes_files = shell != nullptr;
    if (shell != nullptr) shell->Release();
    const DragOutResult result = drag(shell_data_object);
    if (takes_files) {
        EXPECT_EQ(result, DragOutResult::dropped);
        dropped_here();
    } else {
        EXPECT_EQ(result, DragOutResult::no_data_object);
        EXPECT_FALSE(jobs_.inbox.dropped);
    }
}

// A data object that refuses the files, as a shell may: what it was given is
// kept, and a drag loop's questions about its formats are counted.
class RefusingDataObject final : public testing::FileDataObject {
public:
    RefusingDataObject() : FileDataObject({}) {}
    // Copies everything it wants to look at, because the failing answer leaves the memory with the
    // caller even when release is TRUE; the handle may be gone once this returns.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        ++set_calls;
        given_format = *format;
        given_tymed = medium->tymed;
        given_owner = medium->pUnkForRelease;
        given_release = release;
        // A size of 0 covers a missing or empty block; it is then not locked and given_block stays
        // empty.
        const SIZE_T n = GlobalSize(medium->hGlobal);
        if (const void* at = n != 0 ? GlobalLock(medium->hGlobal) : nullptr) {
            given_block.assign(static_cast<const std::uint8_t*>(at), static_cast<const std::uint8_t*>(at) + n);
            GlobalUnlock(medium->hGlobal);
        }
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        ++questions;
        return FileDataObject::QueryGetData(format);
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        ++questions;
        return FileDataObject::EnumFormatEtc(direction, out);
    }

    // questions counts QueryGetData and EnumFormatEtc, the calls overridden here to notice a drag
    // loop; GetData is not counted.
    int set_calls = 0, questions = 0;
    FORMATETC given_format{};
    DWORD given_tymed = 0;
    // Stored without taking a reference: it is only compared with null, never called.
    IUnknown* given_owner = nullptr;
    BOOL given_release = FALSE;
    std::vector<std::uint8_t> given_block;
};

// What the next drag-out's maker answers.
HRESULT g_made_answer = S_OK;
// MakeDataObject is a plain function pointer, which cannot carry a capture, so the maker gets its
// answer through these globals.
IDataObject* g_made = nullptr;
HRESULT make_as_told(IDataObject** out) {
    *out = g_made;
    return g_made_answer;
}

// The data object cannot be made, or refuses the files: no drag starts and
// the object that was made is let go.
TEST_F(DragFiles, WithoutADataObjectHoldingTheFilesNoDragStarts) {
    struct Case {
        const char* what;
        HRESULT answer;
        bool object;  // whether the maker hands one out
    };
    // The third case breaks the usual COM rule by failing and still giving an object; that object
    // must be released and never be offered the files.
    const Case cases[] = {
        {"the shell makes none", E_OUTOFMEMORY, false},
        {"the shell answers success with none", S_OK, false},
        {"the shell fails yet hands one out", E_FAIL, true},
        {"the object refuses the files", S_OK, true},
    };
    const std::string gone = platform::path_to_utf8(root_ / "gone.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingDataObject* data = c.object ? new RefusingDataObject() : nullptr;
        // With the maker's reference this makes two. The drag-out has to give back its one, so the
        // test's final Release must reach 0; a leaked reference would show up as 1.
        if (data != nullptr) data->AddRef();  // the test's own reference
        g_made = data;
        g_made_answer = c.answer;
        EXPECT_EQ(drag_files_out({paths_[0], gone, paths_[2]}, make_as_told), DragOutResult::no_data_object);
        g_made = nullptr;
        if (data == nullptr) continue;
        EXPECT_EQ(data->questions, 0) << "no drag loop asked about the data";
        // Only a maker that reported success leads to SetData, so the recorded arguments mean
        // something in that case alone.
        if (SUCCEEDED(c.answer)) {
            ASSERT_EQ(data->set_calls, 1);
            EXPECT_EQ(data->given_format.cfFormat, CF_HDROP);
            EXPECT_EQ(data->given_format.ptd, nullptr);
            EXPECT_EQ(data->given_format.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
            EXPECT_EQ(data->given_format.lindex, -1);
            EXPECT_EQ(data->given_format.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
            EXPECT_EQ(data->given_tymed, static_cast<DWORD>(TYMED_HGLOBAL));
            EXPECT_EQ(data->given_owner, nullptr);
            EXPECT_EQ(data->given_release, TRUE) << "the object was to take the memory";
            const std::vector<std::uint8_t> want = drop_files_block({paths_[0], paths_[2]});
            ASSERT_GE(data->given_block.size(), want.size());
            // The block must list paths_[0] and paths_[2] without the missing file between them.
            // Only the wanted length is compared, as the allocation may be larger.
            EXPECT_TRUE(std::equal(want.begin(), want.end(), data->given_block.begin())) << "the files that exist";
        } else {
            EXPECT_EQ(data->set_calls, 0);
        }
        EXPECT_EQ(data->Release(), 0u) << "the drag-out let its reference go";
    }
}

TEST_F(DragFiles, ADragOfFilesThatAreAllGoneNeverStarts) {
    // An empty path counts as a missing file, and an empty list ends the same way. The answer
    // no_files sets this apart from a data object that could not be had.
    EXPECT_EQ(drag_files_out({platform::path_to_utf8(root_ / "gone.wav"), ""}), DragOutResult::no_files);
    EXPECT_EQ(drag_files_out({}), DragOutResult::no_files);
}

}  // namespace
}  // namespace quelvor::gui
