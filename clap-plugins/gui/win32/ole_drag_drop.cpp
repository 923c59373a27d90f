/*
 * Exchanges files with other programs in both directions as CF_HDROP data over OLE. Inward, a drop
 * target registered on the window turns a hovering drag into the inbox's drag_hover and pointer
 * events, and a drop into a path list that deliver_dropped_files stores; a list read from an HDROP
 * by read_dropped_files can take the same last step. Outward, paths are filtered, packed into
 * global memory, attached to a data object and offered through a blocking DoDragDrop. The target
 * borrows pointers to the editor's jobs and input queue, so it must be revoked before they go.
 * Each successful OleInitialize is matched by one OleUninitialize.
 */
#include "ole_drag_drop.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "com_counted.h"
#include "files/utf8_path.h"

namespace quelvor::gui {

namespace fs = std::filesystem;

namespace {

FORMATETC hdrop_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

std::string utf8_of(std::wstring wide) { return platform::path_to_utf8(fs::path(std::move(wide))); }

// Compares with S_OK exactly, because a data object may answer S_FALSE for a format it lacks and
// SUCCEEDED would take that as a yes.
bool carries_files(IDataObject* data) {
    if (data == nullptr) return false;
    FORMATETC f = hdrop_format();
    return data->QueryGetData(&f) == S_OK;
}

// Only copying is offered by our drags and taken by our drops.
DWORD copy_if_allowed(DWORD allowed) { return (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE; }

// Copies bytes instead of writing through a cast pointer, which a byte buffer's alignment and type
// would not allow.
void put_u32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }

}  // namespace

// --- into the window ----------------------------------------------------

std::vector<std::string> paths_of_drop(HDROP drop) {
    std::vector<std::string> out;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    out.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        // The length leaves out the closing null, so the buffer and the size passed are one
        // larger: for C:\a.wav n is 8, the buffer holds 9, and the resize cuts the null off again.
        // A failed read returns 0 and gives an empty name.
        const UINT n = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(static_cast<std::size_t>(n) + 1, L'\0');
        const UINT got = DragQueryFileW(drop, i, name.data(), n + 1);
        name.resize(std::min(got, n));
        out.push_back(utf8_of(std::move(name)));
    }
    return out;
}

// Uses the handle up: DragFinish frees its memory, so names and point are read first and the
// caller must not touch the handle afterwards. The point is in client pixels.
DroppedFileList read_dropped_files(HDROP drop) {
    DroppedFileList files;
    files.paths = paths_of_drop(drop);
    POINT p{};
    DragQueryPoint(drop, &p);
    files.x = p.x;
    files.y = p.y;
    DragFinish(drop);
    return files;
}

// Expects the point in client pixels and divides by the scale to get the toolkit's units: x = 300
// at scale 1.5 becomes 200.
void deliver_dropped_files(DroppedFileList files, panel::PanelJobs& jobs, std::vector<wx::InputEvent>& input,
                           double scale) {
    // Written as a negation so that NaN falls back to 1 along with zero and negative scales.
    if (!(scale > 0.0)) scale = 1.0;
    // The panel under the drop point sees the pointer there.
    wx::InputEvent moved;
    moved.kind = wx::InputEvent::Kind::pointer_moved;
    moved.pos = {static_cast<float>(files.x / scale), static_cast<float>(files.y / scale)};
    input.push_back(std::move(moved));
    store_dropped_files(jobs.inbox, std::move(files.paths));
}

// One drag runs DragEnter, then DragOver repeatedly, then either DragLeave or Drop. What DragEnter
// learns is kept in accepting_ and hovered_paths_ because DragOver is given no data object.
class PanelDropTarget final : public Counted<IDropTarget> {
public:
    PanelDropTarget(HWND window, const DropSink& sink, bool owns_ole)
        : Counted(IID_IDropTarget), window_(window), sink_(sink), owns_ole_(owns_ole) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        if (effect == nullptr) return E_INVALIDARG;
        accepting_ = carries_files(data);
        hovered_paths_ = accepting_ ? paths_of(data) : std::vector<std::string>{};
        return hover(pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL pt, DWORD* effect) override {
        if (effect == nullptr) return E_INVALIDARG;
        return hover(pt, effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        accepting_ = false;
        end_hover();
        if (sink_.input != nullptr) {
            // The source holds the pointer while it drags: the panels see it leave.
            wx::InputEvent gone;
            gone.kind = wx::InputEvent::Kind::pointer_gone;
            sink_.input->push_back(std::move(gone));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        if (effect == nullptr) return E_INVALIDARG;
        // OLE calls Drop in place of DragLeave, so the hover has to be ended here as well.
        accepting_ = false;
        end_hover();
        // On entry the effect holds what the source allows, on return what was done; the mask is
        // saved before it is overwritten.
        const DWORD allowed = *effect;
        *effect = DROPEFFECT_NONE;
        // Testing jobs covers input too: register_drop_target refuses a sink that lacks either,
        // and detach clears both together.
        if (sink_.jobs == nullptr || !carries_files(data)) return S_OK;
        DroppedFileList files;
        files.paths = paths_of(data);
        const POINT p = client_point(pt);
        files.x = p.x;
        files.y = p.y;
        if (!files.paths.empty()) *effect = copy_if_allowed(allowed);
        deliver_dropped_files(std::move(files), *sink_.jobs, *sink_.input, sink_.scale);
        return S_OK;
    }

    void set_scale(double scale) { sink_.scale = scale; }
    bool owns_ole() const { return owns_ole_; }
    // After the window is gone OLE may still hold a reference for a moment:
    // from then on nothing reaches the editor's state.
    void detach() {
        end_hover();
        sink_.jobs = nullptr;
        sink_.input = nullptr;
    }

private:
    // Private, so that outside code cannot delete the object or put it on the stack; it has to be
    // let go through Release.
    ~PanelDropTarget() override = default;

    // OLE reports screen coordinates, while the panels work from the window's client area.
    POINT client_point(POINTL pt) const {
        POINT p{pt.x, pt.y};
        ScreenToClient(window_, &p);
        return p;
    }
    HRESULT hover(POINTL pt, DWORD* effect) {
        if (!accepting_ || sink_.jobs == nullptr) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        *effect = copy_if_allowed(*effect);
        const double scale = sink_.scale > 0.0 ? sink_.scale : 1.0;
        const POINT p = client_point(pt);
        const float x = static_cast<float>(p.x / scale), y = static_cast<float>(p.y / scale);
        auto& hovering = sink_.jobs->inbox.drag_hover;
        // The path list is copied only when no hover is recorded; further moves just update the
        // position.
        if (!hovering) hovering = DragHover{true, hovered_paths_, x, y};
        hovering->x = x;
        hovering->y = y;
        if (sink_.input != nullptr) {
            wx::InputEvent moved;
            moved.kind = wx::InputEvent::Kind::pointer_moved;
            moved.pos = {x, y};
            sink_.input->push_back(std::move(moved));
        }
        return S_OK;
    }
    void end_hover() {
        hovered_paths_.clear();
        if (sink_.jobs != nullptr) sink_.jobs->inbox.drag_hover.reset();
    }
    // The files a data object carries (none when it cannot hand them over).
    static std::vector<std::string> paths_of(IDataObject* data) {
        FORMATETC f = hdrop_format();
        STGMEDIUM medium{};
        if (data == nullptr || FAILED(data->GetData(&f, &medium))) return {};
        std::vector<std::string> paths;
        // For CF_HDROP the global memory block itself serves as the HDROP.
        if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr)
            paths = paths_of_drop(static_cast<HDROP>(medium.hGlobal));
        // This frees the medium, which is why paths_of_drop leaves the handle alone and DragFinish
        // is not called on this route.
        ReleaseStgMedium(&medium);
        return paths;
    }

    HWND window_;
    // Borrowed pointers into the editor's state, set to null by detach.
    DropSink sink_;
    // Whether this target's own OleInitialize succeeded and so still has to be balanced.
    bool owns_ole_;
    bool accepting_ = false;
    std::vector<std::string> hovered_paths_;  // what the hovering drag carries
};

// Returns a target holding one reference for the caller, to be given back through
// revoke_drop_target, or null when nothing was registered.
PanelDropTarget* register_drop_target(HWND window, const DropSink& sink) {
    if (window == nullptr || sink.jobs == nullptr || sink.input == nullptr) return nullptr;
    // S_FALSE (already initialised on this thread) counts and is balanced too.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    auto* target = new PanelDropTarget(window, sink, ole);
    if (FAILED(RegisterDragDrop(window, target))) {
        target->detach();
        target->Release();
        if (ole) OleUninitialize();
        return nullptr;
    }
    return target;
}

void set_drop_scale(PanelDropTarget* target, double scale) {
    if (target != nullptr) target->set_scale(scale);
}

// Needs the window to exist still, and the thread that registered it. The order matters: OLE drops
// its reference first, owns_ole is read before Release may destroy the target, and OLE is shut
// down last.
void revoke_drop_target(HWND window, PanelDropTarget* target) {
    if (target == nullptr) return;
    RevokeDragDrop(window);
    target->detach();
    const bool ole = target->owns_ole();
    target->Release();
    if (ole) OleUninitialize();
}

// Adds no reference, so the result is valid only as long as the target is.
IDropTarget* drop_target_interface(PanelDropTarget* target) { return target; }

// --- out of the window --------------------------------------------------

std::vector<std::string> existing_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        // An empty name would read as the end of the list in drop_files_block.
        if (p.empty()) continue;
        std::error_code ec;
        // The error_code form turns an unreadable path into a skipped one instead of an exception.
        // Folders pass as well as files.
        const fs::file_status st = fs::status(platform::path_from_utf8(p), ec);
        if (!ec && fs::exists(st)) out.push_back(p);
    }
    return out;
}

// Builds a DROPFILES header followed by the names, each closed by a null, with one more null
// ending the list. For the single path C:\a that is 4 + 1 + 1 = 6 characters, 12 bytes, and 32
// bytes with the header.
std::vector<std::uint8_t> drop_files_block(const std::vector<std::string>& paths) {
    std::wstring list;
    for (const std::string& p : paths) {
        // The shell's readers want Windows' own separators.
        list += platform::path_from_utf8(p).make_preferred().native();
        list.push_back(L'\0');
    }
    list.push_back(L'\0');
    constexpr std::size_t header = 20;
    std::vector<std::uint8_t> block(header + list.size() * sizeof(wchar_t), 0);
    put_u32(block.data() + 0, header);  // pFiles: the list follows the header
    put_u32(block.data() + 16, 1);      // fWide: UTF-16 names (pt and fNC stay 0)
    std::memcpy(block.data() + header, list.data(), list.size() * sizeof(wchar_t));
    return block;
}

// Returns a movable block, as TYMED_HGLOBAL data must be; the caller owns it until a data object
// takes it over.
HGLOBAL global_drop_files(const std::vector<std::string>& paths) {
    const std::vector<std::uint8_t> block = drop_files_block(paths);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, block.size());
    if (mem == nullptr) return nullptr;
    void* at = GlobalLock(mem);
    if (at == nullptr) {
        GlobalFree(mem);
        return nullptr;
    }
    std::memcpy(at, block.data(), block.size());
    GlobalUnlock(mem);
    return mem;
}

HRESULT shell_data_object(IDataObject** out) {
    return SHCreateDataObject(nullptr, 0, nullptr, nullptr, IID_IDataObject, reinterpret_cast<void**>(out));
}

// Returns an object with one reference for the caller, or null; each failing step first releases
// what the earlier ones obtained.
IDataObject* drag_out_data_object(const std::vector<std::string>& paths, MakeDataObject make) {
    IDataObject* data = nullptr;
    const HRESULT made = make != nullptr ? make(&data) : E_POINTER;
    if (FAILED(made) || data == nullptr) {
        if (data != nullptr) data->Release();
        return nullptr;
    }
    HGLOBAL mem = global_drop_files(paths);
    if (mem == nullptr) {
        data->Release();
        return nullptr;
    }
    FORMATETC f = hdrop_format();
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = mem;
    // With no release object set, ReleaseStgMedium frees the global memory itself.
    medium.pUnkForRelease = nullptr;
    // On success the object owns the memory; a refusal leaves it ours to free,
    // and no drag starts.
    if (FAILED(data->SetData(&f, &medium, TRUE))) {
        ReleaseStgMedium(&medium);
        data->Release();
        return nullptr;
    }
    return data;
}

HRESULT PanelDropSource::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
        *out = static_cast<IDropSource*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Escape wins over the buttons. Otherwise the drag lasts while the left button is down, whatever
// else is pressed, and its release drops.
HRESULT PanelDropSource::QueryContinueDrag(BOOL escape_pressed, DWORD key_state) {
    if (escape_pressed) return DRAGDROP_S_CANCEL;
    if ((key_state & MK_LBUTTON) != 0) return S_OK;
    return DRAGDROP_S_DROP;
}

HRESULT PanelDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// Blocks until the drag ends, since DoDragDrop runs its own message loop; callers must expect
// their window's messages to be handled meanwhile.
DragOutResult drag_files_out(const std::vector<std::string>& paths, MakeDataObject make) {
    const std::vector<std::string> files = existing_paths(paths);
    if (files.empty()) return DragOutResult::no_files;
    // A failed initialisation still tries the drag (the thread may already
    // have OLE in another form); only a successful one is balanced.
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    DragOutResult result = DragOutResult::no_data_object;
    if (IDataObject* data = drag_out_data_object(files, make)) {
        PanelDropSource source;
        DWORD effect = DROPEFFECT_NONE;
        // Only copying is offered, so a target is never invited to move the originals. The source
        // can live on the stack because the call returns only when the drag is over.
        const HRESULT hr = DoDragDrop(data, &source, DROPEFFECT_COPY, &effect);
        // Drop and cancel are both success codes, so they are told apart by value; the effect the
        // target chose is not consulted.
        result = hr == DRAGDROP_S_DROP     ? DragOutResult::dropped
                 : hr == DRAGDROP_S_CANCEL ? DragOutResult::cancelled
                                           : DragOutResult::failed;
        // Released while OLE is still initialised.
        data->Release();
    }
    if (ole) OleUninitialize();
    return result;
}

}  // namespace quelvor::gui
