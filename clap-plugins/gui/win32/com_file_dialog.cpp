/*
 * Turns a panel's dialog request into a system file dialog and its outcome into a path, a cancel
 * or an error text. The request first becomes a plain FileDialogPlan, which needs no COM; then COM
 * is entered, a dialog object is made, configured, shown and read. The serving function wraps this
 * for the panel's jobs: it empties the request slot before the dialog runs and files the answer
 * afterwards. The factory parameter is the seam through which tests replace the system's dialog
 * object.
 */
#include "com_file_dialog.h"

#include <objbase.h>

#include <filesystem>
#include <utility>

#include "files/utf8_path.h"
#include "os/wide_text.h"

namespace quelvor::gui {

namespace {

// Used for titles and filter names as well as for paths; on Windows a path's native string is
// wchar_t text.
std::wstring wide_of(const std::string& utf8) { return platform::path_from_utf8(utf8).native(); }

// Extensions come without their dot: "wav" and "mp3" give "*.wav;*.mp3", and an empty list gives
// an empty string.
std::wstring patterns_of(const std::vector<std::string>& extensions) {
    std::wstring spec;
    for (const std::string& ext : extensions) {
        if (!spec.empty()) spec += L';';
        spec += L"*." + wide_of(ext);
    }
    return spec;
}

// COM around one dialog; a thread already in another apartment gets none.
struct ComApartment {
    ComApartment() : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        // S_FALSE (COM was already initialised here in the same mode) counts as success and needs
        // its CoUninitialize too; a refused call such as RPC_E_CHANGED_MODE must not be balanced.
        if (ok()) CoUninitialize();
    }
    // A copy would uninitialise COM twice for one initialisation.
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return SUCCEEDED(result); }
    HRESULT result;
};

std::unexpected<std::string> no_dialog(HRESULT hr) {
    return fail("cannot open a file dialog: " + platform::win32_error_text(static_cast<unsigned long>(hr)));
}

DialogAnswer picked_path(IFileDialog& dialog) {
    IShellItem* item = nullptr;
    const HRESULT got = dialog.GetResult(&item);
    // A call that succeeds but yields no item is reported as E_POINTER, as its own result would
    // read as success.
    if (FAILED(got) || item == nullptr) return no_dialog(FAILED(got) ? got : E_POINTER);
    PWSTR raw = nullptr;
    // Stands unless a non-empty path replaces it below.
    DialogAnswer out = fail("the chosen item is not a file or folder on a disk");
    // Items that are no file-system path (a library, "This PC") give no path.
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &raw)) && raw != nullptr && *raw != L'\0')
        out = platform::path_to_utf8(std::filesystem::path(std::wstring(raw)));
    // The shell allocates the name with the COM task allocator; freeing null is allowed, so the
    // failure path needs no branch.
    CoTaskMemFree(raw);
    item->Release();
    return out;
}

}  // namespace

FileDialogPlan plan_file_dialog(const FileDialogRequest& r) {
    FileDialogPlan plan;
    plan.title = wide_of(r.title);
    // Tested before the filter, so a request with a suggested name saves even when its filter is
    // "folder".
    if (r.suggested_name) {
        plan.kind = FileDialogKind::save_file;
        // The save entry is named after the first extension, not the filter: filter "MIDI" with
        // "mid" shows as "mid" and matches "*.mid".
        const std::string first = r.extensions.empty() ? std::string("file") : r.extensions.front();
        // Without extensions every file may be overwritten, as with the other desktops' dialogs.
        plan.file_types.push_back({wide_of(first), r.extensions.empty() ? std::wstring(L"*.*") : patterns_of(r.extensions)});
        if (!r.extensions.empty()) plan.default_extension = wide_of(r.extensions.front());
        plan.file_name = wide_of(*r.suggested_name);
    } else if (r.filter == "folder") {
        plan.kind = FileDialogKind::pick_folder;
        plan.options = FOS_PICKFOLDERS;
    } else {
        plan.kind = FileDialogKind::open_file;
        // No extensions: no filter at all, so every file shows.
        if (!r.extensions.empty()) {
            plan.default_extension = wide_of(r.extensions.front());
            plan.file_types.push_back({wide_of(r.filter), patterns_of(r.extensions)});
        }
    }
    return plan;
}

HRESULT create_system_file_dialog(FileDialogKind kind, IFileDialog** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (kind == FileDialogKind::save_file) {
        IFileSaveDialog* save = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                            reinterpret_cast<void**>(&save));
        // The caller's pointer is set only on success, so after a failure it stays null.
        if (SUCCEEDED(hr)) *out = save;
        return hr;
    }
    IFileOpenDialog* open = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        reinterpret_cast<void**>(&open));
    if (SUCCEEDED(hr)) *out = open;
    return hr;
}

HRESULT configure_file_dialog(IFileDialog& dialog, const FileDialogPlan& plan) {
    HRESULT hr = S_OK;
    // Each optional setting is skipped when absent, which leaves the dialog's own default in
    // place.
    if (plan.default_extension && FAILED(hr = dialog.SetDefaultExtension(plan.default_extension->c_str()))) return hr;
    if (!plan.file_types.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        // The specs only borrow the plan's strings, so the plan must stay alive and unchanged
        // through SetFileTypes.
        for (const FileTypeEntry& e : plan.file_types) specs.push_back({e.name.c_str(), e.spec.c_str()});
        if (FAILED(hr = dialog.SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) return hr;
    }
    if (plan.file_name && FAILED(hr = dialog.SetFileName(plan.file_name->c_str()))) return hr;
    if (FAILED(hr = dialog.SetTitle(plan.title.c_str()))) return hr;
    if (plan.options && FAILED(hr = dialog.SetOptions(*plan.options))) return hr;
    return S_OK;
}

DialogAnswer open_file_dialog(const FileDialogRequest& request, const FileDialogFactory& factory) {
    const FileDialogPlan plan = plan_file_dialog(request);
    // Declared before the dialog pointer and destroyed on return, so COM outlasts the Release
    // below.
    const ComApartment com;
    if (!com.ok()) return no_dialog(com.result);
    IFileDialog* dialog = nullptr;
    const HRESULT made = factory ? factory(plan.kind, &dialog) : create_system_file_dialog(plan.kind, &dialog);
    if (FAILED(made) || dialog == nullptr) return no_dialog(FAILED(made) ? made : E_POINTER);
    // Not attached to the host's window; a cancel is Show's ERROR_CANCELLED,
    // any other failure says why.
    HRESULT hr = configure_file_dialog(*dialog, plan);
    if (SUCCEEDED(hr)) hr = dialog->Show(nullptr);
    // Cancel is tested before FAILED because ERROR_CANCELLED as an HRESULT is itself a failure
    // code; a refused setting arrives here too, with Show skipped.
    const DialogAnswer answer = hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) ? DialogAnswer(std::nullopt)
                                : FAILED(hr)                              ? DialogAnswer(no_dialog(hr))
                                                                          : picked_path(*dialog);
    dialog->Release();
    return answer;
}

std::optional<FileDialogRequest> take_file_dialog_request(panel::PanelJobs& jobs) {
    // Moving from the optional alone would leave it engaged; the exchange makes the slot empty, so
    // a second call finds nothing.
    return std::exchange(jobs.file_dialog, std::nullopt);
}

bool serve_file_dialog(panel::PanelJobs& jobs, const std::function<bool()>& still_open,
                       const FileDialogFactory& factory) {
    std::optional<FileDialogRequest> request = take_file_dialog_request(jobs);
    if (!request) return false;
    const DialogAnswer answer = open_file_dialog(*request, factory);
    // The request is a local copy, so its key is still valid after the dialog; an empty still_open
    // counts as open. The check must come before anything reads jobs.inbox.
    if (!still_open || still_open()) post_dialog_answer(jobs.inbox, request->key, answer);
    return true;
}

}  // namespace quelvor::gui
