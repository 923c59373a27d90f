#pragma once
// For tests: the data object of another program's file drag, offering the
// paths as CF_HDROP in global memory and nothing else; and one that takes
// its files through SetData as the shell's does on Windows (wine's shell
// data object refuses CF_HDROP, so a drag-out there starts no drag).
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "com_counted.h"

namespace quelvor::gui::testing {

class FileDataObject : public Counted<IDataObject> {
public:
    // `writable`: SetData takes a CF_HDROP list (and the memory when told to).
    explicit FileDataObject(std::vector<std::string> paths, bool writable = false);

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

protected:
    ~FileDataObject() override = default;

private:
    std::vector<std::string> paths_;
    bool writable_;
};

// A MakeDataObject: an empty writable one, standing in for the shell's.
HRESULT make_shell_stand_in(IDataObject** out);

}  // namespace quelvor::gui::testing
