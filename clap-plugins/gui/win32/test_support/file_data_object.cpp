/*
 * Serves a list of paths as an OLE data object whose one format is CF_HDROP in global memory. The
 * paths come from the constructor or, if the object is writable, from a block passed to SetData,
 * which is decoded back into strings. GetData lets QueryGetData judge the request and then builds
 * a new block for each caller, using the same helpers as the drag-out itself.
 */
#include "test_support/file_data_object.h"

#include <shlobj.h>

#include <utility>

#include "ole_drag_drop.h"

namespace quelvor::gui::testing {

FileDataObject::FileDataObject(std::vector<std::string> paths, bool writable)
    : Counted(IID_IDataObject), paths_(std::move(paths)), writable_(writable) {}

HRESULT FileDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    // Nothing is written into another program's drag.
    if (!writable_) return E_NOTIMPL;
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (format->cfFormat != CF_HDROP || medium->tymed != TYMED_HGLOBAL || medium->hGlobal == nullptr)
        return DV_E_FORMATETC;
    // The paths are copied out before the block is released. With release FALSE the memory stays
    // the caller's.
    paths_ = paths_of_drop(static_cast<HDROP>(medium->hGlobal));
    if (release) ReleaseStgMedium(medium);
    return S_OK;
}

// Gives the caller the only reference to an empty, writable object; a drag-out fills it through
// SetData.
HRESULT make_shell_stand_in(IDataObject** out) {
    *out = new FileDataObject({}, true);
    return S_OK;
}

HRESULT FileDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (const HRESULT hr = QueryGetData(format); hr != S_OK) return hr;
    HGLOBAL mem = global_drop_files(paths_);
    if (mem == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = mem;
    medium->pUnkForRelease = nullptr;  // the receiver frees the copy
    return S_OK;
}

HRESULT FileDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr) return E_INVALIDARG;
    if (format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    // The index is not looked at: readers pass -1 or 0 for the whole list.
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    return S_OK;
}

HRESULT FileDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
    if (in == nullptr || out == nullptr) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT FileDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &f, out);
}

}  // namespace quelvor::gui::testing
